#include "CClient.h"

#include "IHostRunner.h"
#include "error/Errors.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One quiet connect attempt on a socket that stop() can wake; no socket,
// with errno set, when it failed.
CSocket try_connect(IHostRunner &runner, const addrinfo *serverAddrInfo)
{
    CSocket sock(::socket(serverAddrInfo->ai_family, serverAddrInfo->ai_socktype, serverAddrInfo->ai_protocol));
    if (sock == INVALID_SOCKET) return sock;
    runner.watch_socket(sock, true);
    const int result = ::connect(sock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen);
    const int error = errno;
    runner.unwatch_socket(sock);
    if (result != 0) sock.reset();
    errno = error;
    return sock;
}

// The report of a failed connect, for a failure whose code is `error`.
void report_connect_failure(int error)
{
    try {
        errno = error;
        CHECK_AS(CWSAError, "::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR",
                 true);
    } catch (const IError &failure) {
        REPORT_ERROR(failure);
    }
}

} // namespace

CSocket CClient::open_socket(const addrinfo *list, sockaddr *outAddr)
{
    CSocket clientSock;
    try {
        const addrinfo *serverAddrInfo = list;
        clientSock.reset(::socket(serverAddrInfo->ai_family, serverAddrInfo->ai_socktype,
                                  serverAddrInfo->ai_protocol));
        CHECK(CWSAError, clientSock == INVALID_SOCKET);
        CHECK(CWSAError, ::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR);
        if (outAddr) std::memcpy(outAddr, serverAddrInfo->ai_addr, sizeof(*outAddr));
        return clientSock;
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", clientSock.close() == SOCKET_ERROR);
    return CSocket();
}

void CClient::run_connection(IHostRunner &runner, const char *hostName, uint16_t port)
{
    CSocket clientSock;
    std::unique_ptr<CConnection> connection;
    try {
        const std::string service = std::to_string(port);
        const AddressList list = resolve(hostName, service.c_str());
        // The server listens on a stream port only once it has our answer,
        // which may be after our call already runs: a refused connect is
        // retried for a while unless the call has ended.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_RETRY_MS);
        int error = ECONNREFUSED;
        while (error == ECONNREFUSED && *runner.m_state != CALL_STOPPING &&
               std::chrono::steady_clock::now() < deadline) {
            clientSock = try_connect(runner, list.get());
            if (clientSock != INVALID_SOCKET) break;
            error = errno;
            std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_RETRY_INTERVAL_MS));
        }
        if (clientSock == INVALID_SOCKET) {
            // A call that ended before its stream stood has nothing to report.
            if (*runner.m_state == CALL_STOPPING) return;
            // The attempt that failed is reported as open_socket reports it;
            // there is no second attempt.
            report_connect_failure(error);
            CHECK(CBoolError, clientSock == INVALID_SOCKET);
        }
        runner.watch_socket(clientSock, false);
        connection = admission().open_stream(runner, clientSock);
        runner.run_stream(*connection);
    } catch (const IError &error) {
        // A wait that stop() cut short is the end of the call, not a failure.
        if (!runner.was_released()) REPORT_ERROR(error);
    }
    if (connection) clientSock.reset(connection->release());
    connection.reset();
    runner.unwatch_socket(clientSock);
    CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", clientSock.close() == SOCKET_ERROR);
}
