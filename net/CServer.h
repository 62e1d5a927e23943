// The server role: listens on the given address and accepts one peer.
#pragma once

#include "IHost.h"

class CServer : public IHost {
public:
    SOCKET open_socket(const addrinfo *list, sockaddr *outAddr) override;
    void run_connection(IHostRunner &runner, const char *hostName, uint16_t port) override;
};
