/*
 * Forwards the socket primitives to the platform functions on the owned socket. The timed receive
 * and the poll are built on the virtual calls, so a subclass that overrides wait_readable and
 * recv_block changes them too.
 */
#include "CConnection.h"

#include <cerrno>

// The leading :: is needed because the member of the same name hides the free function.
int CConnection::recv_block(char *buf, int len) { return ::recv_block(m_socket, buf, len); }

int CConnection::wait_readable(int ms) { return ::wait_readable(m_socket, ms); }

int CConnection::send_nosignal(const char *data, int len) { return ::send_nosignal(m_socket, data, len); }

int CConnection::send_nowait(const char *data, int len) { return ::send_nowait(m_socket, data, len); }

int CConnection::shutdown_send() { return ::shutdown(m_socket, SD_SEND); }

int CConnection::recv_within(char *buf, int len, int ms)
{
    const int ready = wait_readable(ms);
    if (ready == SOCKET_ERROR) return SOCKET_ERROR;
    if (ready == 0) {
        errno = ETIMEDOUT;
        return SOCKET_ERROR;
    }
    return recv_block(buf, len);
}

int CConnection::poll_readable(bool &readable)
{
    const int ready = wait_readable(0);
    // A failed wait also gives false, so the result must be checked before readable is used.
    readable = ready == 1;
    return ready == SOCKET_ERROR ? SOCKET_ERROR : 0;
}

int CConnection::wait_writable(int ms) { return ::wait_writable(m_socket, ms); }

int CConnection::unsent_bytes(int &bytes) { return socket_unsent_bytes(m_socket, bytes); }
