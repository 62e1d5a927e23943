// Who may open the streams of the call the host serves, and how each
// stream connection starts: one place for the caller's address, the call
// token and, once the control connection encrypts, the call's TLS context.
// The call fills it before its runners start and hands it to the host; a
// host without one takes any peer, plain.
//
// A stream taken with the extension starts with TLS (resumed from the
// control session) when the call has it, and then the call token inside;
// a plain stream starts with its data.
#pragma once

#include "CConnection.h"
#include "CTlsContext.h"
#include "CallExtension.h"

#include <memory>

class IHostRunner;

class CCallAdmission {
public:
    // Server: takes stream connections from the host at the other end of
    // this control connection only; connections from anyone else are
    // closed and the stream waits on for its caller.
    void set_call_peer(SOCKET controlSock);
    void set_call_token(const CallToken &token) { m_callToken = token; }
    const CallToken &call_token() const { return m_callToken; }
    // The call's TLS context, from the control connection's handshake on.
    void set_tls(std::shared_ptr<CTlsContext> context) { m_tls = std::move(context); }
    const std::shared_ptr<CTlsContext> &tls() const { return m_tls; }

    // Server: the connection of the runner's stream, which takes sock, when
    // sock is the caller's and brings what the stream starts with; null
    // otherwise, and sock is still the caller's.
    std::unique_ptr<CConnection> admit_stream(IHostRunner &runner, CSocket &sock) const;
    // Client: the connection of the runner's stream, started as the server
    // takes it; sock stays the caller's when that fails (thrown).
    std::unique_ptr<CConnection> open_stream(IHostRunner &runner, CSocket &sock) const;

    // How long a connection to a stream taken with the extension may take
    // for its handshake and its token; our client sends them right after
    // connecting.
    static constexpr int CALL_TOKEN_TIMEOUT_MS = 2000;
    // How long our client waits for the server's side of a stream's
    // handshake: the server takes the stream's connections one at a time.
    static constexpr int STREAM_HANDSHAKE_TIMEOUT_MS = 10000;

private:
    bool from_call_peer(SOCKET sock) const;
    // The connection as the stream starts it: TLS when the call has it.
    std::unique_ptr<CConnection> start(CSocket &sock) const;

    sockaddr_in m_callPeer{};
    bool m_hasCallPeer = false;
    CallToken m_callToken{};
    std::shared_ptr<CTlsContext> m_tls;
};
