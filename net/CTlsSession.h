// TLS over one connected socket, which stays its owner's: the handshake
// runs when the session is made, then records carry what send_some() is
// given and what recv_some() returns.
#pragma once

#include "CTlsContext.h"
#include "IdentityKey.h"
#include "platform/socket.h"

#include <array>
#include <cstdint>

class CTlsSession {
public:
    // CONTROL: a full handshake, after which the server sends the tickets
    // of the call's streams. STREAM: the client resumes with one of them.
    enum Kind { CONTROL, STREAM };
    CTlsSession(SOCKET sock, CTlsContext &context, Kind kind);
    // A session whose handshake has yet to run, step by step over a socket
    // that does not wait (continue_handshake()).
    enum Started { STARTED };
    CTlsSession(SOCKET sock, CTlsContext &context, Kind kind, Started);
    ~CTlsSession();
    CTlsSession(const CTlsSession &) = delete;
    CTlsSession &operator=(const CTlsSession &) = delete;

    // Takes the handshake as far as the bytes that have come allow: true
    // once it is done, false while it waits for the peer. A refusal throws.
    bool continue_handshake();

    // Sends a record or more and returns how much went, SOCKET_ERROR with
    // the socket's error set when the socket failed (EPIPE: the peer left).
    int send_some(const char *data, int len);
    // Returns what has come (up to len, at least a byte), 0 once the peer
    // has ended its side, SOCKET_ERROR with the socket's error set when the
    // socket failed. A record that fails its check throws a CTlsError.
    int recv_some(char *buf, int len);
    // True when decrypted bytes wait: a receive would not wait for the socket.
    bool has_pending() const;
    // With the socket readable and not waiting: true when a receive would
    // not wait (data, the end, or a failure to report).
    bool readable_now();
    // Ends this side's sending with the closing record; the peer's bytes can
    // still be read. Once only; SOCKET_ERROR as send_some().
    int close_notify();

    // The peer's identity key, from the certificate it showed (or the one
    // its resumed session showed).
    IdentityKey peer_key() const;
    bool resumed() const;
    // Keying material both ends of this session derive alike and no one
    // else can: a man in the middle has two sessions, with two values.
    static constexpr int EXPORTER_BYTES = 32;
    using Exporter = std::array<unsigned char, EXPORTER_BYTES>;
    Exporter exporter() const;

private:
    SslHandle m_ssl;
    bool m_closed = false;
    // What readable_now() met, for the next recv_some() to report.
    int m_peekedErrno = 0;
    unsigned long m_peekedError = 0;
};
