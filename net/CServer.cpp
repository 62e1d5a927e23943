#include "CServer.h"

#include "IHostRunner.h"
#include "error/Errors.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The "true" of the address-reuse option; Linux wants it int-sized.
const int *constTrue()
{
    static const int value = 1;
    return &value;
}

// A connection from the caller's address that has yet to bring the token.
struct PendingCaller {
    CSocket sock;
    Clock::time_point by;
    CallToken received{};
    int got = 0;
};

int ms_until(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

} // namespace

CSocket CServer::open_socket(const addrinfo *list, sockaddr *outAddr)
{
    CSocket serverSock;
    try {
        const addrinfo *serverAddrInfo = list;
        serverSock.reset(::socket(serverAddrInfo->ai_family, serverAddrInfo->ai_socktype,
                                  serverAddrInfo->ai_protocol));
        CHECK(CWSAError, serverSock == INVALID_SOCKET);
        CHECK(CWSAError, ::setsockopt(serverSock, SOL_SOCKET, SO_REUSEADDR, constTrue(), sizeof(*constTrue())) != 0);
        // The generic socket address is the 16 bytes of an IPv4 one.
        CHECK(CWSAError, ::bind(serverSock, serverAddrInfo->ai_addr, sizeof(*serverAddrInfo->ai_addr)) == SOCKET_ERROR);
        CHECK(CWSAError, ::listen(serverSock, 1) == SOCKET_ERROR);
        if (outAddr) std::memcpy(outAddr, serverAddrInfo->ai_addr, sizeof(*outAddr));
        return serverSock;
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    CHECK_AS(CWSAError, "::closesocket(serverSock) == SOCKET_ERROR", serverSock.close() == SOCKET_ERROR);
    return CSocket();
}

void CServer::run_connection(IHostRunner &runner, const char *hostName, uint16_t port)
{
    CSocket serverSock;
    CSocket clientSock;
    try {
        serverSock = open_port(port, hostName, nullptr);
        CHECK(CBoolError, serverSock == INVALID_SOCKET);
        CHECK(CWSAError, ::listen(serverSock, PENDING_CALLERS) == SOCKET_ERROR);
        runner.watch_socket(serverSock, true);
        clientSock.reset(accept_caller(runner, serverSock));
        CHECK(CWSAError, clientSock == INVALID_SOCKET);
        runner.watch_socket(clientSock, false);
        runner.run_stream(clientSock);
    } catch (const IError &error) {
        // A wait that stop() cut short is the end of the call, not a failure.
        if (!runner.was_released()) REPORT_ERROR(error);
    }
    // Both are unwatched before either closes: a failed close leaves the
    // other to its owner, and stop() must never reach a closed number.
    runner.unwatch_socket(clientSock);
    runner.unwatch_socket(serverSock);
    CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", clientSock.close() == SOCKET_ERROR);
    CHECK_AS(CWSAError, "::closesocket(serverSock) == SOCKET_ERROR", serverSock.close() == SOCKET_ERROR);
}

SOCKET CServer::accept_caller(IHostRunner &runner, SOCKET serverSock) const
{
    // A caller that never opens its stream must not hold the call forever.
    const auto deadline = Clock::now() + std::chrono::milliseconds(STREAM_ACCEPT_TIMEOUT_MS);
    const CallToken *expected = runner.call_token();
    std::vector<PendingCaller> pending;
    for (;;) {
        // Those that did not bring the token in time are closed.
        const auto now = Clock::now();
        pending.erase(std::remove_if(pending.begin(), pending.end(), [now](const PendingCaller &p) { return p.by <= now; }),
                      pending.end());
        if (now >= deadline) {
            WSASetLastError(ETIMEDOUT);
            return INVALID_SOCKET;
        }
        // The listening socket first; a full set leaves new callers in the
        // queue, but stop() still wakes the wait through it.
        auto until = deadline;
        std::vector<SocketWait> socks{{serverSock, pending.size() < PENDING_CALLERS, false}};
        for (const auto &p : pending) {
            socks.push_back({p.sock, true, false});
            until = std::min(until, p.by);
        }
        if (wait_readable_any(socks.data(), static_cast<int>(socks.size()), ms_until(until)) == SOCKET_ERROR)
            return INVALID_SOCKET;
        // Bytes of the pending tokens: a whole right token wins, anything
        // else (a wrong token, an end, a failure) closes that connection.
        for (size_t i = pending.size(); i-- > 0;) {
            if (!socks[i + 1].ready) continue;
            PendingCaller &p = pending[i];
            const int result = recv_block(p.sock, p.received.data() + p.got, CALL_TOKEN_BYTES - p.got);
            if (result > 0) p.got += result;
            if (result > 0 && p.got < CALL_TOKEN_BYTES) continue;
            if (result > 0 && same_call_token(p.received, *expected)) return p.sock.release();
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!socks[0].ready) continue;
        CSocket sock(::accept(serverSock, NULL, NULL));
        if (sock == INVALID_SOCKET) return INVALID_SOCKET;
        // Not our caller: the port is open to anyone, the stream is not.
        if (!from_call_peer(sock)) continue;
        if (!expected) return sock.release();
        pending.push_back({std::move(sock), Clock::now() + std::chrono::milliseconds(CALL_TOKEN_TIMEOUT_MS)});
    }
}

void CServer::set_call_peer(SOCKET controlSock)
{
    socklen_t length = sizeof(m_callPeer);
    m_hasCallPeer = false;
    CHECK(CWSAError, ::getpeername(controlSock, reinterpret_cast<sockaddr *>(&m_callPeer), &length) == SOCKET_ERROR);
    m_hasCallPeer = true;
}

bool CServer::from_call_peer(SOCKET sock) const
{
    // Without a call (a host used on its own) any peer is the caller.
    if (!m_hasCallPeer) return true;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &length) == SOCKET_ERROR) return false;
    return peer.sin_family == m_callPeer.sin_family && peer.sin_addr.s_addr == m_callPeer.sin_addr.s_addr;
}
