#include "CServer.h"

#include "CPendingStream.h"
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
    std::unique_ptr<CConnection> connection;
    try {
        serverSock = open_port(port, hostName, nullptr);
        CHECK(CBoolError, serverSock == INVALID_SOCKET);
        CHECK(CWSAError, ::listen(serverSock, PENDING_CALLERS) == SOCKET_ERROR);
        runner.watch_socket(serverSock, true);
        connection = accept_caller(runner, serverSock);
        CHECK_AS(CWSAError, "clientSock == INVALID_SOCKET", !connection);
        runner.watch_socket(connection->socket(), false);
        runner.run_stream(*connection);
    } catch (const IError &error) {
        // A wait that stop() cut short is the end of the call, not a failure.
        if (!runner.was_released()) REPORT_ERROR(error);
    }
    // Both are unwatched before either closes: a failed close leaves the
    // other to its owner, and stop() must never reach a closed number.
    if (connection) clientSock.reset(connection->release());
    connection.reset();
    runner.unwatch_socket(clientSock);
    runner.unwatch_socket(serverSock);
    CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", clientSock.close() == SOCKET_ERROR);
    CHECK_AS(CWSAError, "::closesocket(serverSock) == SOCKET_ERROR", serverSock.close() == SOCKET_ERROR);
}

std::unique_ptr<CConnection> CServer::accept_caller(IHostRunner &runner, SOCKET serverSock) const
{
    // A caller that never opens its stream must not hold the call forever.
    const auto deadline = Clock::now() + std::chrono::milliseconds(STREAM_ACCEPT_TIMEOUT_MS);
    const CCallAdmission &callAdmission = admission();
    std::vector<std::unique_ptr<CPendingStream>> pending;
    for (;;) {
        // Those that did not bring their start in time are closed.
        const auto now = Clock::now();
        pending.erase(std::remove_if(pending.begin(), pending.end(), [now](const auto &p) { return p->by() <= now; }),
                      pending.end());
        if (now >= deadline) {
            WSASetLastError(ETIMEDOUT);
            return nullptr;
        }
        // The listening socket first; a full set leaves new callers in the
        // queue, but stop() still wakes the wait through it.
        auto until = deadline;
        std::vector<SocketWait> socks{{serverSock, pending.size() < PENDING_CALLERS, false}};
        for (const auto &p : pending) {
            socks.push_back({p->socket(), true, false});
            until = std::min(until, p->by());
        }
        if (wait_readable_any(socks.data(), static_cast<int>(socks.size()), ms_until(until)) == SOCKET_ERROR)
            return nullptr;
        // What the pending connections brought: a whole right start wins,
        // anything else (a refused handshake, a wrong token, an end, a
        // failure) closes that connection.
        for (size_t i = pending.size(); i-- > 0;) {
            if (!socks[i + 1].ready) continue;
            const CPendingStream::Step step = pending[i]->advance();
            if (step == CPendingStream::ADMITTED) return pending[i]->take();
            if (step == CPendingStream::REFUSED) pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!socks[0].ready) continue;
        CSocket sock(::accept(serverSock, NULL, NULL));
        if (sock == INVALID_SOCKET) return nullptr;
        // Not our caller: the port is open to anyone, the stream is not.
        if (!callAdmission.from_call_peer(sock)) continue;
        if (!runner.is_marked()) return std::make_unique<CConnection>(std::move(sock));
        pending.push_back(std::make_unique<CPendingStream>(std::move(sock), callAdmission));
    }
}
