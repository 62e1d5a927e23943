#include "socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
thread_local int lastResolverError = 0;
thread_local bool resolverErrorSet = false;
}

int WSAStartup(uint16_t version, WSADATA *data)
{
    if (data) data->wVersion = version;
    return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError()
{
    if (resolverErrorSet) {
        resolverErrorSet = false;
        return lastResolverError;
    }
    return errno;
}

void WSASetLastError(int code)
{
    if (code < 0) {
        lastResolverError = code;
        resolverErrorSet = true;
    } else {
        resolverErrorSet = false;
        errno = code;
    }
}

int closesocket(SOCKET sock) { return ::close(sock); }

int send_nosignal(SOCKET sock, const char *data, int len)
{
    return static_cast<int>(::send(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL));
}

int poll_readable(SOCKET sock)
{
    pollfd fd{sock, POLLIN, 0};
    const int result = ::poll(&fd, 1, 0);
    if (result < 0) return SOCKET_ERROR;
    return result > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

int set_receive_timeout(SOCKET sock, int ms)
{
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}
