#include "IHost.h"

#include "error/Errors.h"

#include <algorithm>
#include <string>

namespace {

const addrinfo &constHints()
{
    static const addrinfo hints = [] {
        addrinfo h{};
        h.ai_flags = 0;
        h.ai_family = AF_INET;
        h.ai_socktype = SOCK_STREAM;
        h.ai_protocol = 0;
        return h;
    }();
    return hints;
}

} // namespace

void IHost::resolve(const char *pNodeName, const char *pServiceName, addrinfo *&list)
{
    list = nullptr;
    const int result = ::getaddrinfo(pNodeName, pServiceName, &constHints(), &list);
    set_resolver_error(result);
    CHECK_AS(CWSAError,
             "::getaddrinfo(pNodeName, pServiceName, &constHints(), &m_serverAddrInfo) != 0",
             result != 0);
}

SOCKET IHost::open_port(uint16_t port, const char *hostName, sockaddr *outAddr)
{
    const std::string service = std::to_string(port);
    addrinfo *list = nullptr;
    resolve(hostName, service.c_str(), list);
    const SOCKET sock = open_socket(list, outAddr);
    if (list) ::freeaddrinfo(list);
    return sock;
}

bool IHost::is_readable(SOCKET sock)
{
    bool readable = false;
    CHECK(CWSAError, poll_readable(sock, readable) == SOCKET_ERROR);
    return readable;
}

void IHost::send_data(SOCKET sock, const char *data, int32_t len)
{
    int32_t sent = 0;
    while (sent < len) {
        const int result = send_nosignal(sock, data + sent, len - sent);
        CHECK(CWSAError, result == SOCKET_ERROR);
        sent += result;
    }
}

bool IHost::recv_data(SOCKET sock, char *buf, int32_t len)
{
    int32_t got = 0;
    while (got < len) {
        const int result = recv_block(sock, buf + got, len - got);
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result == 0) return false;
        got += result;
    }
    return true;
}

bool IHost::recv_data_by(SOCKET sock, char *buf, int32_t len,
                         std::chrono::steady_clock::time_point deadline)
{
    int32_t got = 0;
    while (got < len) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int result = recv_within(sock, buf + got, len - got,
                                       static_cast<int>(std::max<int64_t>(left.count(), 0)));
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result == 0) return false;
        got += result;
    }
    return true;
}

void IHost::shutdown_send(SOCKET s)
{
    CHECK(CWSAError, ::shutdown(s, SD_SEND) == SOCKET_ERROR);
}
