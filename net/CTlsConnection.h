// A connection whose bytes travel in TLS records: the session's handshake
// has run on the socket, which the connection then owns.
#pragma once

#include "CConnection.h"
#include "CTlsSession.h"

#include <memory>

class CTlsConnection : public CConnection {
public:
    CTlsConnection(CSocket sock, std::unique_ptr<CTlsSession> session);
    // Runs the handshake on sock and, once it succeeded, takes the socket;
    // after a failure (thrown) the socket is still the caller's.
    static std::unique_ptr<CTlsConnection> start(CSocket &sock, CTlsContext &context, CTlsSession::Kind kind);

    bool is_encrypted() const override { return true; }
    int recv_block(char *buf, int len) override;
    int wait_readable(int ms) override;
    int send_nosignal(const char *data, int len) override;
    int send_nowait(const char *data, int len) override;
    // The closing record, then the socket's own half-close.
    int shutdown_send() override;

    CTlsSession &session() { return *m_session; }

private:
    std::unique_ptr<CTlsSession> m_session;
};
