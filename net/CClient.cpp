#include "CClient.h"

#include "IHostRunner.h"
#include "error/Errors.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One quiet connect attempt; INVALID_SOCKET with errno set when it failed.
SOCKET try_connect(const addrinfo *serverAddrInfo)
{
    const SOCKET sock = ::socket(serverAddrInfo->ai_family, serverAddrInfo->ai_socktype,
                                 serverAddrInfo->ai_protocol);
    if (sock == INVALID_SOCKET) return INVALID_SOCKET;
    if (::connect(sock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == 0) return sock;
    const int error = errno;
    ::closesocket(sock);
    errno = error;
    return INVALID_SOCKET;
}

} // namespace

SOCKET CClient::open_socket(const addrinfo *list, sockaddr_in *outAddr)
{
    SOCKET clientSock = INVALID_SOCKET;
    try {
        const addrinfo *serverAddrInfo = list;
        clientSock = ::socket(serverAddrInfo->ai_family, serverAddrInfo->ai_socktype,
                              serverAddrInfo->ai_protocol);
        CHECK(CWSAError, clientSock == INVALID_SOCKET);
        CHECK(CWSAError, ::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR);
        if (outAddr) std::memcpy(outAddr, serverAddrInfo->ai_addr, sizeof(sockaddr_in));
        return clientSock;
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    if (clientSock != INVALID_SOCKET) CHECK(CWSAError, ::closesocket(clientSock) == SOCKET_ERROR);
    return INVALID_SOCKET;
}

void CClient::run_connection(IHostRunner &runner, const char *hostName, uint16_t port)
{
    SOCKET clientSock = INVALID_SOCKET;
    try {
        const std::string service = std::to_string(port);
        addrinfo *list = nullptr;
        resolve(hostName, service.c_str(), list);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(CONNECT_RETRY_MS);
        while (*runner.m_state == CALL_STARTING && std::chrono::steady_clock::now() < deadline) {
            clientSock = try_connect(list);
            if (clientSock != INVALID_SOCKET || errno != ECONNREFUSED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_RETRY_INTERVAL_MS));
        }
        // The last attempt reports its failure as usual.
        if (clientSock == INVALID_SOCKET) clientSock = open_socket(list, nullptr);
        ::freeaddrinfo(list);
        CHECK(CBoolError, clientSock == INVALID_SOCKET);
        runner.watch_socket(clientSock, false);
        runner.run_stream(clientSock);
    } catch (const IError &error) {
        if (!runner.was_released()) REPORT_ERROR(error);
    }
    if (clientSock != INVALID_SOCKET) {
        runner.unwatch_socket(clientSock);
        CHECK(CWSAError, ::closesocket(clientSock) == SOCKET_ERROR);
    }
}
