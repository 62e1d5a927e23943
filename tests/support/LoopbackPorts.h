// Ports on loopback for tests: a listener on a port of the system's choice,
// the port a socket is bound to, and a port that nobody listens on.
#pragma once

#include "platform/socket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <stdexcept>
#include <unistd.h>

// The local port of a bound socket.
inline uint16_t port_of(SOCKET sock)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("getsockname");
    return ntohs(address.sin_port);
}

// A socket listening on 127.0.0.1 at a free port (port_of tells which).
inline SOCKET listen_on_loopback(int backlog = 1)
{
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, backlog) != 0) {
        if (listener != INVALID_SOCKET) ::close(listener);
        throw std::runtime_error("loopback listener");
    }
    return listener;
}

// A loopback port that nobody listens on right now.
inline uint16_t free_port()
{
    const SOCKET listener = listen_on_loopback();
    const uint16_t port = port_of(listener);
    ::close(listener);
    return port;
}
