// One call as both drivers run it: its control connection, call state,
// runners and overlays, and the steps the server and the client share.
#pragma once

#include "net/CCallAdmission.h"
#include "net/CallExtension.h"
#include "net/CSocket.h"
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

    // Waits, polling, until the peer has sent something or ended, or until
    // the deadline, when the receive that follows times out at once. False
    // when an orderly end of the program was asked for first: the caller
    // then ends what it runs.
    static bool await_peer(SOCKET sock, std::chrono::steady_clock::time_point deadline =
                                            std::chrono::steady_clock::time_point::max());

    ChannelSelection m_selection{};
    CallState m_state{CALL_STARTING};
    // The control connection. The driver closes it, with its check, after
    // teardown(); one left open when the driver ends early closes quietly.
    CSocket m_clientSock;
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
    const char *m_addressText;
    std::array<std::unique_ptr<IRunner>, CHANNEL_COUNT> m_runners;
    // The overlays of the picture windows of byte 0 and byte 3, made only
    // when that direction also carries messages (byte 2, byte 5): the image
    // runner places one over its picture, the message runner draws on it.
    std::unique_ptr<CMessageWindow> m_overlay0, m_overlay3;
};
