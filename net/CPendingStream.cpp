#include "CPendingStream.h"

#include "CTlsConnection.h"
#include "error/Errors.h"

#include <cerrno>

CPendingStream::CPendingStream(CSocket sock, const CCallAdmission &admission)
    : m_sock(std::move(sock)), m_admission(admission),
      m_by(std::chrono::steady_clock::now() + std::chrono::milliseconds(CCallAdmission::CALL_TOKEN_TIMEOUT_MS))
{
    CHECK(CWSAError, set_blocking(m_sock, false) == SOCKET_ERROR);
    if (m_admission.tls())
        m_session = std::make_unique<CTlsSession>(m_sock, *m_admission.tls(), CTlsSession::STREAM, CTlsSession::STARTED);
}

CPendingStream::Step CPendingStream::advance()
{
    try {
        return step();
    } catch (const IError &) {
        // A stranger's refused handshake or failed record is no failure of
        // the call: the port waits on for the caller.
        return REFUSED;
    }
}

CPendingStream::Step CPendingStream::step()
{
    if (m_session && !m_handshaken) {
        if (!m_session->continue_handshake()) return WAITING;
        m_handshaken = true;
        // Only a ticket of this call's control session resumes a session:
        // the stream is the caller's, as the control connection proved.
        if (!m_session->resumed()) return REFUSED;
    }
    while (m_got < CALL_TOKEN_BYTES) {
        const int result = receive(m_received.data() + m_got, CALL_TOKEN_BYTES - m_got);
        if (result == SOCKET_ERROR && (errno == EWOULDBLOCK || errno == EAGAIN || errno == ETIMEDOUT)) return WAITING;
        if (result <= 0) return REFUSED;
        m_got += result;
    }
    return same_call_token(m_received, m_admission.call_token()) ? ADMITTED : REFUSED;
}

int CPendingStream::receive(char *buf, int len)
{
    if (m_session) return m_session->recv_some(buf, len);
    return recv_block(m_sock, buf, len);
}

std::unique_ptr<CConnection> CPendingStream::take()
{
    CHECK(CWSAError, set_blocking(m_sock, true) == SOCKET_ERROR);
    if (m_session) return std::make_unique<CTlsConnection>(std::move(m_sock), std::move(m_session));
    return std::make_unique<CConnection>(std::move(m_sock));
}
