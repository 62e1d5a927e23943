/*
 * Implements the Winsock-style calls on POSIX sockets, with errno as the error store and a
 * per-thread slot beside it for resolver codes. The timed calls wait in poll() first and only then
 * receive or accept, and a wait that runs out becomes ETIMEDOUT. Calls interrupted by a signal are
 * repeated in the send, receive and poll loops, so callers do not see EINTR from those.
 * WSAGetLastError() should be called right after a failure, before another call changes errno.
 */
#include "socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace {
// Kept per thread, as errno is, so one thread's resolver failure does not show up in another.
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
    // A resolver code is handed out once; the next call gives errno again.
    if (resolverErrorSet) {
        resolverErrorSet = false;
        return lastResolverError;
    }
    return errno;
}

void WSASetLastError(int code)
{
    // Only negative codes go to the slot. Any other code goes to errno and drops a waiting
    // resolver code, which would otherwise hide it.
    if (code < 0) {
        lastResolverError = code;
        resolverErrorSet = true;
    } else {
        resolverErrorSet = false;
        errno = code;
    }
}

void set_resolver_error(int result)
{
    // A system failure of the resolver leaves its cause in errno.
    WSASetLastError(result == EAI_SYSTEM ? errno : result);
}

int closesocket(SOCKET sock) { return ::close(sock); }

// May send fewer than len bytes; the caller has to send the rest.
int send_nosignal(SOCKET sock, const char *data, int len)
{
    ssize_t result;
    do {
        result = ::send(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    return static_cast<int>(result);
}

int recv_block(SOCKET sock, char *buf, int len)
{
    ssize_t result;
    do {
        result = ::recv(sock, buf, static_cast<size_t>(len), 0);
    } while (result < 0 && errno == EINTR);
    // A blocking socket only reports "would block" when its timeout ran out.
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = ETIMEDOUT;
    return static_cast<int>(result);
}

namespace {

// 1 once the socket is ready for `events`, 0 after ms without, or
// SOCKET_ERROR (a closed descriptor counts as EBADF).
int wait_for(SOCKET sock, short events, int ms)
{
    pollfd fd{sock, events, 0};
    int ready;
    do {
        ready = ::poll(&fd, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return SOCKET_ERROR;
    // poll() does not fail for a closed descriptor but flags it in revents, so it is turned into
    // an error here.
    if (ready > 0 && (fd.revents & POLLNVAL)) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    // A hang-up or socket error also counts as ready, since the next operation would then not
    // wait.
    return ready > 0 ? 1 : 0;
}

} // namespace

int wait_readable(SOCKET sock, int ms) { return wait_for(sock, POLLIN, ms); }

int wait_readable_any(SocketWait *socks, int count, int ms)
{
    std::vector<pollfd> fds(static_cast<size_t>(count));
    // With no events asked for, poll() still reports POLLHUP, POLLERR and POLLNVAL.
    for (int i = 0; i < count; ++i) fds[i] = {socks[i].sock, static_cast<short>(socks[i].wanted ? POLLIN : 0), 0};
    int result;
    do {
        result = ::poll(fds.data(), fds.size(), ms);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return SOCKET_ERROR;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents & POLLNVAL) {
            errno = EBADF;
            // Entries before this one are already updated and later ones are not, so the ready
            // flags mean nothing after a failure.
            return SOCKET_ERROR;
        }
        socks[i].ready = fds[i].revents != 0;
    }
    return result;
}

int recv_within(SOCKET sock, char *buf, int len, int ms)
{
    const int ready = wait_readable(sock, ms);
    if (ready == SOCKET_ERROR) return SOCKET_ERROR;
    if (ready == 0) {
        errno = ETIMEDOUT;
        return SOCKET_ERROR;
    }
    return recv_block(sock, buf, len);
}

int wait_writable(SOCKET sock, int ms) { return wait_for(sock, POLLOUT, ms); }

int send_nowait(SOCKET sock, const char *data, int len)
{
    ssize_t result;
    do {
        // MSG_DONTWAIT applies to this call alone and leaves the socket's own mode as it is.
        result = ::send(sock, data, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return static_cast<int>(result);
}

int poll_readable(SOCKET sock, bool &readable)
{
    // Set first, so that it has a value on the failure paths too.
    readable = false;
    pollfd fd{sock, POLLIN, 0};
    int result;
    do {
        result = ::poll(&fd, 1, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return SOCKET_ERROR;
    if (result > 0 && (fd.revents & POLLNVAL)) {
        errno = EBADF;
        return SOCKET_ERROR;
    }
    // After a hang-up or error a receive returns at once, so both count as readable.
    readable = result > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
    return 0;
}

SOCKET accept_within(SOCKET listener, int ms)
{
    pollfd fd{listener, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&fd, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return INVALID_SOCKET;
    if (ready == 0) {
        errno = ETIMEDOUT;
        return INVALID_SOCKET;
    }
    // A bad or shut-down listener makes accept() itself fail, and its -1 is INVALID_SOCKET.
    return ::accept(listener, NULL, NULL);
}

int set_keepalive(SOCKET sock, int idleSeconds, int intervalSeconds, int count)
{
    const int on = 1;
    // Stops at the first option refused; those set before it stay set.
    if (::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds)) != 0 ||
        ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof(intervalSeconds)) != 0 ||
        ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) != 0)
        return SOCKET_ERROR;
    return 0;
}

int set_receive_timeout(SOCKET sock, int ms)
{
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000. Zero in both means no
    // limit.
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

int socket_unsent_bytes(SOCKET sock, int &bytes)
{
    // Counts only bytes not yet sent, while SIOCOUTQ would also count those sent but not
    // acknowledged.
    return ::ioctl(sock, SIOCOUTQNSD, &bytes) == -1 ? SOCKET_ERROR : 0;
}

int set_blocking(SOCKET sock, bool blocking)
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0) return SOCKET_ERROR;
    return ::fcntl(sock, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0 ? SOCKET_ERROR : 0;
}

int set_no_delay(SOCKET sock)
{
    const int on = 1;
    return ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ? SOCKET_ERROR : 0;
}
