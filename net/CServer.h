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
    // Connections from the caller's address whose starts (handshake and
    // token) are read side by side, and the stream port's listen queue
    // behind them: a stranger on the caller's address delays the caller by
    // no more than the token's time (CCallAdmission::CALL_TOKEN_TIMEOUT_MS),
    // whatever it sends.
    static constexpr int PENDING_CALLERS = 8;

private:
    // Accepts the caller's connection by the stream's accept deadline: one
    // from the caller's address that brings the start of a stream taken
    // with the extension (any from there for a plain stream). Null with the
    // error set when the deadline passes or accept fails.
    std::unique_ptr<CConnection> accept_caller(IHostRunner &runner, SOCKET serverSock) const;
};
