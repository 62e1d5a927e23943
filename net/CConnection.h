// One connected stream or control connection, which owns its socket. The
// host's send and receive helpers (IHost) work on it alike for a plain
// connection (this class) and an encrypted one (CTlsConnection): both
// offer the socket primitives below, with the platform's results (bytes,
// 0 at the end, SOCKET_ERROR with the socket error set).
#pragma once

#include "CSocket.h"

class CConnection {
public:
    explicit CConnection(CSocket sock) : m_socket(std::move(sock)) {}
    virtual ~CConnection() = default;
    CConnection(const CConnection &) = delete;
    CConnection &operator=(const CConnection &) = delete;

    SOCKET socket() const { return m_socket; }
    // Closes the socket now, for the owner's check (see CSocket::close).
    int close() { return m_socket.close(); }
    // Gives the socket up without closing it.
    SOCKET release() { return m_socket.release(); }
    virtual bool is_encrypted() const { return false; }

    // What has come (at most len bytes), 0 at the peer's end; waits when
    // nothing has.
    virtual int recv_block(char *buf, int len);
    // 1 when a receive would not wait (bytes, or the end), 0 when ms ran out.
    virtual int wait_readable(int ms);
    // Sends all of it unless the send fails.
    virtual int send_nosignal(const char *data, int len);
    // Sends what fits now, 0 when nothing does.
    virtual int send_nowait(const char *data, int len);
    // Ends this side's sending; the peer's bytes can still be read.
    virtual int shutdown_send();

    // recv_block() that fails with ETIMEDOUT when nothing came within ms.
    int recv_within(char *buf, int len, int ms);
    // wait_readable() without waiting.
    int poll_readable(bool &readable);
    int wait_writable(int ms);
    // The bytes handed over that have not yet gone out on the link.
    int unsent_bytes(int &bytes);

private:
    CSocket m_socket;
};
