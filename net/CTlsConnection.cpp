#include "CTlsConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

CTlsConnection::CTlsConnection(CSocket sock, std::unique_ptr<CTlsSession> session)
    : CConnection(std::move(sock)), m_session(std::move(session))
{
}

std::unique_ptr<CTlsConnection> CTlsConnection::start(CSocket &sock, CTlsContext &context, CTlsSession::Kind kind)
{
    auto session = std::make_unique<CTlsSession>(sock, context, kind);
    return std::make_unique<CTlsConnection>(std::move(sock), std::move(session));
}

int CTlsConnection::recv_block(char *buf, int len) { return m_session->recv_some(buf, len); }

int CTlsConnection::wait_readable(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_session->has_pending()) return 1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = CConnection::wait_readable(static_cast<int>(std::max<int64_t>(left, 0)));
        if (ready != 1) return ready;
        if (m_session->readable_now()) return 1;
        if (Clock::now() >= deadline) return 0;
    }
}

int CTlsConnection::send_nosignal(const char *data, int len)
{
    int sent = 0;
    while (sent < len) {
        const int result = m_session->send_some(data + sent, len - sent);
        if (result == SOCKET_ERROR) return SOCKET_ERROR;
        sent += result;
    }
    return sent;
}

// The socket has room (the caller waited for it): a record goes out in the
// time the link takes it.
int CTlsConnection::send_nowait(const char *data, int len) { return m_session->send_some(data, len); }

namespace {
// The peer has closed its socket: the closing record made it reset the
// connection, or it had already.
bool peer_closed(int error) { return error == ENOTCONN || error == ECONNRESET || error == EPIPE; }
} // namespace

int CTlsConnection::shutdown_send()
{
    // Unlike a bare half-close, the closing record is data: a peer that has
    // closed answers it with a reset. The end this side asks for is there
    // all the same.
    if (m_session->close_notify() == SOCKET_ERROR && !peer_closed(errno)) return SOCKET_ERROR;
    const int result = CConnection::shutdown_send();
    if (result == SOCKET_ERROR && peer_closed(errno)) return 0;
    return result;
}
