#include "CServer.h"

#include "IHostRunner.h"
#include "error/Errors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// The "true" of the address-reuse option; Linux wants it int-sized.
const int *constTrue()
{
    static const int value = 1;
    return &value;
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
        runner.watch_socket(serverSock, true);
        // A caller that never opens its stream must not hold the call forever.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(STREAM_ACCEPT_TIMEOUT_MS);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            clientSock.reset(accept_within(serverSock, static_cast<int>(std::max<int64_t>(left.count(), 0))));
            CHECK(CWSAError, clientSock == INVALID_SOCKET);
            connection = admission().admit_stream(runner, clientSock);
            if (connection) break;
            // Not our caller: the port is open to anyone, the stream is not.
            clientSock.reset();
        }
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

