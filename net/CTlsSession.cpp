#include "CTlsSession.h"

#include "CIdentity.h"
#include "CTlsError.h"
#include "error/Errors.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstring>

namespace {

const char EXPORTER_LABEL[] = "EXPORTER-zentaro-security-code";

// After a failed read or write: true for the end of the peer's side, throws
// for every real failure (with the socket's error, or the library's).
bool ended_or_throw(SSL *ssl, int result)
{
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_ZERO_RETURN) return true;
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        if (errno == 0) WSASetLastError(ECONNRESET);
        CHECK_AS(CWSAError, "SSL_get_error(ssl, result) == SSL_ERROR_SYSCALL", true);
    }
    CHECK_AS(CTlsError, "SSL_get_error(ssl, result) != SSL_ERROR_NONE", true);
    return false;
}

} // namespace

CTlsSession::CTlsSession(SOCKET sock, CTlsContext &context, Kind kind) : m_ssl(SSL_new(context.get()))
{
    SSL *ssl = m_ssl.get();
    CHECK(CTlsError, !ssl);
    CHECK(CTlsError, SSL_set_fd(ssl, sock) != 1);
    if (context.role() == CTlsContext::SERVER) {
        // Tickets go out once, from the control session, for the streams.
        if (kind == STREAM) CHECK(CTlsError, SSL_set_num_tickets(ssl, 0) != 1);
        ERR_clear_error();
        errno = 0;
        const int result = SSL_accept(ssl);
        if (result != 1) ended_or_throw(ssl, result);
        CHECK(CTlsError, result != 1);
    } else {
        if (kind == STREAM) {
            const SessionHandle ticket = context.take_ticket();
            if (ticket) CHECK(CTlsError, SSL_set_session(ssl, ticket.get()) != 1);
        }
        ERR_clear_error();
        errno = 0;
        const int result = SSL_connect(ssl);
        if (result != 1) ended_or_throw(ssl, result);
        CHECK(CTlsError, result != 1);
    }
}

CTlsSession::~CTlsSession() = default;

int CTlsSession::send_some(const char *data, int len)
{
    size_t written = 0;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write_ex(m_ssl.get(), data, static_cast<size_t>(len), &written);
    if (result != 1) {
        // A peer that has gone is a failed send, as on a plain socket.
        if (ended_or_throw(m_ssl.get(), result)) WSASetLastError(EPIPE);
        CHECK_AS(CWSAError, "SSL_write_ex(m_ssl.get(), data, len, &written) != 1", true);
    }
    return static_cast<int>(written);
}

int CTlsSession::recv_some(char *buf, int len)
{
    size_t got = 0;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_read_ex(m_ssl.get(), buf, static_cast<size_t>(len), &got);
    if (result != 1 && ended_or_throw(m_ssl.get(), result)) return 0;
    return static_cast<int>(got);
}

bool CTlsSession::has_pending() const { return SSL_pending(m_ssl.get()) > 0; }

void CTlsSession::close_notify()
{
    if (m_closed) return;
    m_closed = true;
    ERR_clear_error();
    // 0 means sent, the peer's own not yet come; that is all this side asks.
    CHECK(CTlsError, SSL_shutdown(m_ssl.get()) < 0);
}

IdentityKey CTlsSession::peer_key() const
{
    X509 *certificate = SSL_get0_peer_certificate(m_ssl.get());
    CHECK(CTlsError, !certificate);
    return raw_public_key(X509_get0_pubkey(certificate));
}

bool CTlsSession::resumed() const { return SSL_session_reused(m_ssl.get()) == 1; }

CTlsSession::Exporter CTlsSession::exporter() const
{
    Exporter value{};
    CHECK(CTlsError, SSL_export_keying_material(m_ssl.get(), value.data(), value.size(), EXPORTER_LABEL,
                                                std::strlen(EXPORTER_LABEL), nullptr, 0, 0) != 1);
    return value;
}
