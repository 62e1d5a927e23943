// Owns one socket and closes it when it goes. That quiet close serves the
// paths an error leaves by; where a failed close must be reported, the
// owner closes it first through close() inside a check. Reads as the
// socket it owns, so socket calls take it as they would the bare handle.
#pragma once

#include "platform/socket.h"

#include <utility>

class CSocket {
public:
    CSocket() = default;
    explicit CSocket(SOCKET sock) : m_sock(sock) {}
    ~CSocket() { reset(); }
    CSocket(CSocket &&other) noexcept : m_sock(other.release()) {}
    CSocket &operator=(CSocket &&other) noexcept
    {
        reset(other.release());
        return *this;
    }

    operator SOCKET() const & { return m_sock; }
    // A temporary's socket would be closed before it is used.
    operator SOCKET() const && = delete;
    // Closes the socket now: the result of ::closesocket (0 when there was
    // none), for the owner's check.
    int close() { return m_sock == INVALID_SOCKET ? 0 : ::closesocket(release()); }
    // Gives the socket up without closing it.
    SOCKET release() { return std::exchange(m_sock, INVALID_SOCKET); }
    // Closes what it owned, quietly, and takes sock.
    void reset(SOCKET sock = INVALID_SOCKET)
    {
        if (m_sock != INVALID_SOCKET) ::closesocket(m_sock);
        m_sock = sock;
    }

private:
    SOCKET m_sock = INVALID_SOCKET;
};
