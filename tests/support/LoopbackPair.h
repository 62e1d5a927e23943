// Two ends of one real TCP connection on loopback, closed when destroyed.
#pragma once

#include "platform/socket.h"
#include "tests/support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <stdexcept>
#include <unistd.h>

struct LoopbackPair {
    SOCKET near = INVALID_SOCKET;  // the test's end
    SOCKET far = INVALID_SOCKET;   // the end handed to the code under test

    LoopbackPair()
    {
        const SOCKET listener = listen_on_loopback();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_of(listener));
        near = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(near, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(listener);
            throw std::runtime_error("loopback connect");
        }
        far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~LoopbackPair()
    {
        close_near();
        if (far != INVALID_SOCKET) ::close(far);
    }
    void close_near()
    {
        if (near != INVALID_SOCKET) ::close(near);
        near = INVALID_SOCKET;
    }
    LoopbackPair(const LoopbackPair &) = delete;
    LoopbackPair &operator=(const LoopbackPair &) = delete;
};
