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

    // Server: whether a connection comes from the caller's address; a
    // stream taken with the extension then has to bring its start (see
    // CPendingStream) before it is the caller's.
    bool from_call_peer(SOCKET sock) const;
    // Client: the connection of the runner's stream, started as the server
    // takes it; sock stays the caller's when that fails (thrown).
    std::unique_ptr<CConnection> open_stream(IHostRunner &runner, CSocket &sock) const;

    // How long a connection to a stream taken with the extension may take
    // for its handshake and its token, from its accept to the token's last
    // byte; our client sends them right after connecting.
    static constexpr int CALL_TOKEN_TIMEOUT_MS = 2000;
    // How long our client waits for the server's side of a stream's
    // handshake.
    static constexpr int STREAM_HANDSHAKE_TIMEOUT_MS = 10000;

private:
    // The connection as the stream starts it: TLS when the call has it.
    std::unique_ptr<CConnection> start(CSocket &sock) const;

    sockaddr_in m_callPeer{};
    bool m_hasCallPeer = false;
    CallToken m_callToken{};
    std::shared_ptr<CTlsContext> m_tls;
};
