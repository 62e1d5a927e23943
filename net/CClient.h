// The client role: connects to the server's address.
#pragma once

#include "IHost.h"

class CClient : public IHost {
public:
    CSocket open_socket(const addrinfo *list, sockaddr *outAddr) override;
    void run_connection(IHostRunner &runner, const char *hostName, uint16_t port) override;

    // The server listens on a stream port only once it has the client's
    // answer, so a refused stream connect is retried every interval, for at
    // most this long, until the call ends.
    static constexpr int CONNECT_RETRY_MS = 5000;
    static constexpr int CONNECT_RETRY_INTERVAL_MS = 30;
};
