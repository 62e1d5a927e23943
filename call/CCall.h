// One call as both drivers run it: its control connection, call state,
// runners and overlays, and the steps the server and the client share.
#pragma once

#include "net/CCallAdmission.h"
#include "net/CallExtension.h"
#include "net/CConnection.h"
#include "net/CallState.h"
#include "net/ChannelSelection.h"
#include "net/IHost.h"
#include "net/IRunner.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>

class CMessageWindow;

class CCall {
public:
    enum Role { SERVER, CLIENT };

    // addressText: the address every runner resolves (the server's own
    // numeric address on the server, the typed address on the client).
    CCall(Role role, IHost &host, const char *addressText);
    ~CCall();
    void set_address_text(const char *addressText) { m_addressText = addressText; }

    // What both drivers do once the selection (and the token) is agreed:
    // starts the runners, exchanges the NEXT blocks, writes the table and
    // runs the call until it ends. peerName: the peer as the console
    // names it in the closing line.
    void run(const std::string &peerName);
    // Stops and destroys the runners in reverse start order, then overlays.
    void teardown();

    // Has the control connection notice a peer whose host has gone silent
    // (cable pulled, machine off): no end or reset ever comes from it, and
    // the call would wait for it for good.
    static void watch_peer(SOCKET sock);
    static constexpr int PEER_IDLE_S = 10;
    static constexpr int PEER_PROBE_INTERVAL_S = 3;
    static constexpr int PEER_PROBES = 3;

    // How long the NEXT exchange waits for the peer's block.
    static constexpr int NEXT_TIMEOUT_MS = 30000;
    // How long the server waits for its user to answer about a caller's
    // changed key before it refuses the call.
    static constexpr int UNANSWERED_KEY_MS = 30000;

    // Waits, polling, until the peer has sent something or ended, or until
    // the deadline, when the receive that follows times out at once. False
    // when an orderly end of the program was asked for first: the caller
    // then ends what it runs.
    static bool await_peer(CConnection &sock, std::chrono::steady_clock::time_point deadline =
                                                  std::chrono::steady_clock::time_point::max());
    // How a block awaited from the peer inside a call came out.
    enum Received { RECEIVED, PEER_ENDED, END_ASKED };
    // IHost::recv_data_by() for a block of the negotiation: besides the
    // peer's end and the deadline, q on the console and an orderly end of
    // the program end the wait at once.
    static Received receive_by(CConnection &sock, char *buf, int32_t len, std::chrono::steady_clock::time_point deadline);

    ChannelSelection m_selection{};
    CallState m_state{CALL_STARTING};
    // The control connection: plain, and TLS from a marked answer on. The
    // driver closes it, with its check, after teardown(); one left open
    // when the driver ends early closes quietly.
    std::unique_ptr<CConnection> m_control;
    SOCKET control_socket() const { return m_control ? m_control->socket() : INVALID_SOCKET; }
    int close_control() { return m_control ? m_control->close() : 0; }

    // Loads this install's identity, or makes it on the first run, before
    // any call: a call never waits for it, and two processes of one install
    // started one after the other share it. A failure says nothing here (a
    // plain call never needs the identity); an encrypted call tries again
    // and reports it.
    static void load_identity();
    // Starts TLS on the control connection right after a marked answer,
    // checks the peer's key against the one remembered under peerName
    // (remembering a new one) and makes the call's security code. False
    // when the key changed and the user would not go on.
    bool start_tls(const std::string &peerName);
    // For a peer that takes every stream plain: a warning when it was
    // remembered as encrypting (someone may have removed the marks).
    static void warn_if_plain_peer(const std::string &peerName);
    // Who opens the call's streams and how (the caller's address, the call
    // token, TLS); handed to the host for the call's length.
    CCallAdmission m_admission;

private:
    // Constructs and starts one runner per nonzero byte, in start order.
    void start_runners();
    // Exchanges the NEXT blocks once every local recogniser listens.
    void next_exchange();
    void write_table(const char *header) const;
    bool nothing_exchanged() const;
    // Watches the peer, the call state and the keyboard until the call ends.
    void monitor();
    std::unique_ptr<IRunner> create_runner(int byte);
    // Waits until the runner is ready or the call is stopping.
    void wait_ready(IRunner &runner);

    Role m_role;
    IHost &m_host;
    // Shown after the channel table in an encrypted call.
    std::string m_securityCode;
    const char *m_addressText;
    std::array<std::unique_ptr<IRunner>, CHANNEL_COUNT> m_runners;
    // The overlays of the picture windows of byte 0 and byte 3, made only
    // when that direction also carries messages (byte 2, byte 5): the image
    // runner places one over its picture, the message runner draws on it.
    std::unique_ptr<CMessageWindow> m_overlay0, m_overlay3;
};
