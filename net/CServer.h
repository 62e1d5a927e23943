// The server role: listens on the given address and accepts one peer.
#pragma once

#include "IHost.h"

class CServer : public IHost {
public:
    CSocket open_socket(const addrinfo *list, sockaddr *outAddr) override;
    void run_connection(IHostRunner &runner, const char *hostName, uint16_t port) override;

    // How long a stream's listening socket waits for the caller: a client
    // connects as soon as it has sent its answer and gives up after its own
    // retries (CClient::CONNECT_RETRY_MS), so a stream that has not come by
    // then never will, and the call ends instead of waiting for good.
    static constexpr int STREAM_ACCEPT_TIMEOUT_MS = 20000;
};
