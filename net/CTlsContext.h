// One side's TLS settings for one call: TLS 1.3 only (its key exchange is
// always ephemeral), this install's identity as certificate on both sides,
// and the session tickets that let every stream connection resume from
// the control connection's session instead of a full handshake.
//
// The server makes a context per call: its ticket keys are made with it,
// so only tickets from this call's control session resume a stream. The
// client keeps the tickets its control session received, one per stream.
#pragma once

#include "CIdentity.h"
#include "TlsHandles.h"

#include <deque>
#include <mutex>

class CTlsContext {
public:
    enum Role { SERVER, CLIENT };
    CTlsContext(Role role, const CIdentity &identity);

    SSL_CTX *get() const { return m_context.get(); }
    Role role() const { return m_role; }
    // A ticket the server sent, used once (client); null when none came.
    SessionHandle take_ticket();

    // Tickets the server sends after the control handshake: one per stream.
    static constexpr int TICKETS = 6;

private:
    static int keep_ticket(SSL *ssl, SSL_SESSION *session);

    Role m_role;
    ContextHandle m_context;
    std::mutex m_ticketsMutex;
    std::deque<SessionHandle> m_tickets;
};
