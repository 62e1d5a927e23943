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
    // How long a connection to a stream that starts with the call token
    // may take to bring it, from its accept to its last byte; our client
    // sends it right after connecting.
    static constexpr int CALL_TOKEN_TIMEOUT_MS = 2000;
    // Connections from the caller's address whose tokens are read side by
    // side, and the stream port's listen queue behind them: a stranger on
    // the caller's address delays the caller by no more than the token's
    // time, whatever it sends.
    static constexpr int PENDING_CALLERS = 8;

    // Takes stream connections from the host at the other end of this
    // control connection only, until the next call's: connections from
    // anyone else are closed and the stream waits on for its caller. The
    // process has one host, and it serves one call at a time.
    void set_call_peer(SOCKET controlSock);

private:
    bool from_call_peer(SOCKET sock) const;
    // Accepts the caller's connection by the stream's accept deadline: one
    // from the caller's address that brings the runner's call token (any
    // from there without a token). INVALID_SOCKET with the error set when
    // the deadline passes or accept fails.
    SOCKET accept_caller(IHostRunner &runner, SOCKET serverSock) const;

    sockaddr_in m_callPeer{};
    bool m_hasCallPeer = false;
};
