#include "CTlsSession.h"

#include "CIdentity.h"
#include "CTlsError.h"
#include "error/Errors.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

const char EXPORTER_LABEL[] = "EXPORTER-zentaro-security-code";

// After a failed read or write: 0 for the end of the peer's side,
// SOCKET_ERROR with the socket's error for a failed socket; throws for a
// failure of TLS itself (a record that fails its check, an alert).
int failure_of(SSL *ssl, int result)
{
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    // A blocking socket "would block" only when its receive timeout ran out.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = ETIMEDOUT;
        return SOCKET_ERROR;
    }
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // A blocking socket only reports "would block" when its timeout ran out.
        if (errno == 0) errno = ECONNRESET;
        if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;
        return SOCKET_ERROR;
    }
    CHECK_AS(CTlsError, "SSL_get_error(ssl, result) != SSL_ERROR_NONE", true);
    return SOCKET_ERROR;
}

// Runs the handshake, or as much of it as a socket that does not wait
// allows: false when it waits for the peer's bytes there. A refusal (the
// peer's bytes are no TLS, or fail their checks) is reported with the
// library's reason, a failed socket with its error.
bool handshake(SSL *ssl, bool waits)
{
    const char *text = SSL_is_server(ssl) ? "SSL_accept(ssl) != 1" : "SSL_connect(ssl) != 1";
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return true;
    const int error = SSL_get_error(ssl, result);
    if (!waits && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)) return false;
    CHECK_AS(CTlsError, text, error == SSL_ERROR_SSL || ERR_peek_error() != 0);
    if (failure_of(ssl, result) == 0) errno = ECONNRESET;
    CHECK_AS(CWSAError, text, true);
    return false;
}

} // namespace

CTlsSession::CTlsSession(SOCKET sock, CTlsContext &context, Kind kind) : CTlsSession(sock, context, kind, STARTED)
{
    handshake(m_ssl.get(), true);
}

CTlsSession::CTlsSession(SOCKET sock, CTlsContext &context, Kind kind, Started) : m_ssl(SSL_new(context.get()))
{
    SSL *ssl = m_ssl.get();
    CHECK(CTlsError, !ssl);
    CHECK(CTlsError, SSL_set_fd(ssl, sock) != 1);
    // The handshake is a few small messages each way, and every record goes
    // out whole: waiting to gather writes only adds the peer's delayed
    // acknowledgement (40 ms) to the set-up. Best effort: a socket that is
    // no TCP keeps its own rule.
    set_no_delay(sock);
    if (context.role() == CTlsContext::SERVER) {
        // Tickets go out once, from the control session, for the streams.
        if (kind == STREAM) CHECK(CTlsError, SSL_set_num_tickets(ssl, 0) != 1);
        SSL_set_accept_state(ssl);
    } else {
        if (kind == STREAM) {
            const SessionHandle ticket = context.take_ticket();
            if (ticket) CHECK(CTlsError, SSL_set_session(ssl, ticket.get()) != 1);
        }
        SSL_set_connect_state(ssl);
    }
}

bool CTlsSession::continue_handshake() { return handshake(m_ssl.get(), false); }

CTlsSession::~CTlsSession() = default;

int CTlsSession::send_some(const char *data, int len)
{
    size_t written = 0;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write_ex(m_ssl.get(), data, static_cast<size_t>(len), &written);
    if (result == 1) return static_cast<int>(written);
    // A peer that has gone is a failed send, as on a plain socket.
    if (failure_of(m_ssl.get(), result) == 0) errno = EPIPE;
    return SOCKET_ERROR;
}

int CTlsSession::recv_some(char *buf, int len)
{
    if (m_peekedErrno) {
        const unsigned long code = std::exchange(m_peekedError, 0);
        errno = std::exchange(m_peekedErrno, 0);
        if (code) ERR_raise(ERR_GET_LIB(code), ERR_GET_REASON(code));
        CHECK_AS(CTlsError, "SSL_get_error(ssl, result) != SSL_ERROR_NONE", code != 0);
        return SOCKET_ERROR;
    }
    size_t got = 0;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_read_ex(m_ssl.get(), buf, static_cast<size_t>(len), &got);
    if (result == 1) return static_cast<int>(got);
    return failure_of(m_ssl.get(), result);
}

bool CTlsSession::readable_now()
{
    if (has_pending()) return true;
    // What came may be a part of a record, or a record with no data for us
    // (the server's tickets): a peek that must not wait tells.
    const SOCKET sock = SSL_get_fd(m_ssl.get());
    if (set_blocking(sock, false) == SOCKET_ERROR) return true;
    char byte;
    size_t got = 0;
    ERR_clear_error();
    errno = 0;
    const int result = SSL_peek_ex(m_ssl.get(), &byte, 1, &got);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl.get(), result);
    // A failure the peek met (the socket's error is read only once) is kept
    // for the receive that follows, which reports it.
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN) {
        m_peekedErrno = errno ? errno : ECONNRESET;
        m_peekedError = ERR_peek_error();
    }
    ERR_clear_error();
    set_blocking(sock, true);
    return error != SSL_ERROR_WANT_READ;
}

bool CTlsSession::has_pending() const { return SSL_pending(m_ssl.get()) > 0; }

int CTlsSession::close_notify()
{
    if (m_closed) return 0;
    m_closed = true;
    ERR_clear_error();
    errno = 0;
    // 0 means sent, the peer's own not yet come; that is all this side asks.
    const int result = SSL_shutdown(m_ssl.get());
    if (result >= 0) return 0;
    if (failure_of(m_ssl.get(), result) == 0) errno = EPIPE;
    return SOCKET_ERROR;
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
