/*
 * Decides whose connections count as the caller's and prepares outgoing streams. The server side
 * records the address behind the control socket and compares later sockets with it; the client
 * side wraps a connected socket, and for a marked runner sends the call token before any stream
 * data.
 */
#include "CCallAdmission.h"

#include "CTlsConnection.h"
#include "IHost.h"
#include "IHostRunner.h"
#include "error/Errors.h"

void CCallAdmission::set_call_peer(SOCKET controlSock)
{
    socklen_t length = sizeof(m_callPeer);
    m_hasCallPeer = false;
    CHECK(CWSAError, ::getpeername(controlSock, reinterpret_cast<sockaddr *>(&m_callPeer), &length) == SOCKET_ERROR);
    // Set only after getpeername succeeded, so an address that was not filled in is never
    // compared.
    m_hasCallPeer = true;
}

bool CCallAdmission::from_call_peer(SOCKET sock) const
{
    // Without a call (a host used on its own) any peer is the caller.
    if (!m_hasCallPeer) return true;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &length) == SOCKET_ERROR) return false;
    // The port is left out because separate connections from one host normally have different
    // source ports.
    return peer.sin_family == m_callPeer.sin_family && peer.sin_addr.s_addr == m_callPeer.sin_addr.s_addr;
}

std::unique_ptr<CConnection> CCallAdmission::start(CSocket &sock) const
{
    if (m_tls) return CTlsConnection::start(sock, *m_tls, CTlsSession::STREAM);
    return std::make_unique<CConnection>(std::move(sock));
}

std::unique_ptr<CConnection> CCallAdmission::open_stream(IHostRunner &runner, CSocket &sock) const
{
    if (!runner.is_marked()) return std::make_unique<CConnection>(std::move(sock));
    CHECK(CWSAError, set_receive_timeout(sock, STREAM_HANDSHAKE_TIMEOUT_MS) == SOCKET_ERROR);
    std::unique_ptr<CConnection> connection = start(sock);
    // The limit was for the handshake only and is lifted before the stream runs. The socket is
    // reached through the connection, which owns it by now.
    CHECK(CWSAError, set_receive_timeout(connection->socket(), 0) == SOCKET_ERROR);
    // The server takes this stream's connection by the call's token.
    IHost::send_data(*connection, m_callToken.data(), CALL_TOKEN_BYTES);
    return connection;
}
