#include "CTlsContext.h"

#include "CTlsError.h"
#include "error/Errors.h"

namespace {

const unsigned char SESSION_CONTEXT[] = "zentaro";

// The peer's certificate is self-signed on purpose: what counts is its key,
// which the call compares with the one it remembers.
int accept_any_certificate(int, X509_STORE_CTX *) { return 1; }

} // namespace

CTlsContext::CTlsContext(Role role, const CIdentity &identity)
    : m_role(role), m_context(SSL_CTX_new(TLS_method()))
{
    SSL_CTX *context = m_context.get();
    CHECK(CTlsError, !context);
    CHECK(CTlsError, SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) != 1);
    CHECK(CTlsError, SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1);
    CHECK(CTlsError, SSL_CTX_use_certificate(context, identity.certificate()) != 1);
    CHECK(CTlsError, SSL_CTX_use_PrivateKey(context, identity.key()) != 1);
    CHECK(CTlsError, SSL_CTX_check_private_key(context) != 1);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, accept_any_certificate);
    // A peer that ends its side without its closing record ends the stream
    // like a plain peer that closes: the next receive sees the end.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_AUTO_RETRY);
    if (role == SERVER) {
        CHECK(CTlsError, SSL_CTX_set_session_id_context(context, SESSION_CONTEXT, sizeof(SESSION_CONTEXT)) != 1);
        CHECK(CTlsError, SSL_CTX_set_num_tickets(context, TICKETS) != 1);
    } else {
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_set_app_data(context, this);
        SSL_CTX_sess_set_new_cb(context, keep_ticket);
    }
}

int CTlsContext::keep_ticket(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<CTlsContext *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // Only the control session's tickets are kept: a stream's own would
    // pile up, call after call.
    if (SSL_session_reused(ssl)) return 0;
    std::lock_guard<std::mutex> lock(self->m_ticketsMutex);
    self->m_tickets.emplace_back(session);
    return 1;
}

SessionHandle CTlsContext::take_ticket()
{
    std::lock_guard<std::mutex> lock(m_ticketsMutex);
    if (m_tickets.empty()) return nullptr;
    SessionHandle ticket = std::move(m_tickets.front());
    m_tickets.pop_front();
    return ticket;
}
