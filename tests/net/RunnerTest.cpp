// The runner frame: threads, the call state they share, and stop() always
// returning promptly, whatever the stream connection waits for.
#include "error/Errors.h"
#include "net/CClient.h"
#include "net/CServer.h"
#include "net/IHostRunner.h"
#include "tests/support/CerrCapture.h"
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time can't distort a measured duration. An
// exception from the work passes straight through, and then no duration is returned.
double seconds_of(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls every 10 ms. The condition is tested before the deadline, so one that already holds
// succeeds even with a limit of zero, and false comes back only after a failed test past the
// deadline.
bool wait_until(const std::function<bool()> &condition, double seconds = 10)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Well below the grace that stop() gives a connected stream to end in-band.
constexpr double PROMPT = IRunner::STOP_GRACE_MS / 1000.0 / 2;

// Runs a given callable as the whole thread body, without any connection. What the callable
// captures by reference must outlive the thread.
class BodyRunner : public IRunner {
public:
    BodyRunner(CallState *state, std::function<void()> body) : IRunner(state), m_body(std::move(body)) {}
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// A receiver in the frame's loop contract: reads until the peer's end, and
// half-closes its own direction once the call no longer runs.
class ReceiverRunner : public IHostRunner {
public:
    using IHostRunner::IHostRunner;
    void run_stream(CConnection &sock) override
    {
        // Set before wait_start(), so a test can see the connection even while the call is still
        // starting.
        m_connected = true;
        wait_start();
        // Keeps the half-close to a single time, since the loop goes on reading after it.
        bool halfClosed = false;
        char byte;
        for (;;) {
            // The state is looked at on every turn, so the half-close follows a stop within about
            // one 30 ms sleep.
            if (*m_state != CALL_RUNNING && !halfClosed) {
                IHost::shutdown_send(sock);
                halfClosed = true;
            }
            // Asking for readability first keeps the receive from blocking while the peer is
            // silent, which would hide a change of state. A failed receive ends the loop.
            if (IHost::is_readable(sock) && !IHost::recv_data(sock, &byte, 1)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    // Written on the runner's thread and polled from the test's, hence atomic.
    std::atomic<bool> m_connected{false};
};

// A stream body that blocks in a receive until its peer acts.
class BlockingRunner : public IHostRunner {
public:
    using IHostRunner::IHostRunner;
    // Never looks at the call state, so a stop can't end this body by the state alone: the receive
    // itself has to fail.
    void run_stream(CConnection &sock) override
    {
        m_connected = true;
        char byte;
        while (IHost::recv_data(sock, &byte, 1)) {}
    }
    std::atomic<bool> m_connected{false};
};

} // namespace

// Only a starting call may become running. If a stop comes first, the later move must fail and
// leave CALL_STOPPING in place, or the stop would be lost.
TEST(CallState, MoveToRunningNeverOverwritesStopping)
{
    struct Case {
        int32_t before;
        bool moved;
        int32_t after;
    };
    for (const Case &c : {Case{CALL_STARTING, true, CALL_RUNNING}, Case{CALL_STOPPING, false, CALL_STOPPING},
                          Case{CALL_RUNNING, false, CALL_RUNNING}}) {
        CallState state{c.before};
        EXPECT_EQ(set_running_if_starting(state), c.moved);
        EXPECT_EQ(state.load(), c.after);
    }
}

TEST(Runner, WaitStartHoldsOnlyWhileStarting)
{
    for (int32_t value : {CALL_RUNNING, CALL_STOPPING}) {
        CallState state{value};
        BodyRunner runner(&state, [] {});
        EXPECT_LT(seconds_of([&] { runner.wait_start(); }), 0.1);
    }
    CallState state{CALL_STARTING};
    BodyRunner runner(&state, [] {});
    // The call starts running from another thread, 200 ms after that thread begins its sleep.
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        set_running_if_starting(state);
    });
    const double waited = seconds_of([&] { runner.wait_start(); });
    mover.join();
    // The bound is 0.15 s and not 0.2 s because the mover may begin its sleep shortly before the
    // measurement starts.
    EXPECT_GE(waited, 0.15);
    EXPECT_EQ(state.load(), CALL_RUNNING);
}

// The body returns at once and nobody has called stop() yet, so the change to CALL_STOPPING must
// come from the ending thread itself.
TEST(Runner, EndedThreadStopsTheCallAndStopReturnsAtOnce)
{
    CallState state{CALL_RUNNING};
    std::atomic<bool> ran{false};
    BodyRunner runner(&state, [&] { ran = true; });
    runner.start();
    EXPECT_TRUE(wait_until([&] { return state.load() == CALL_STOPPING; }));
    EXPECT_TRUE(ran);
    EXPECT_LT(seconds_of([&] { runner.stop(); }), PROMPT);
}

TEST(Runner, ErrorInTheBodyIsReportedAtTheThreadEntry)
{
    CallState state{CALL_RUNNING};
    CerrCapture capture;
    // CHECK names the failure, not the expectation: 1 + 1 == 2 is true, so the error is raised,
    // and its text is looked for in the report below.
    BodyRunner runner(&state, [] { CHECK(CBoolError, 1 + 1 == 2); });
    runner.start();
    EXPECT_TRUE(wait_until([&] { return state.load() == CALL_STOPPING; }));
    runner.stop();
    EXPECT_NE(capture.text().find("ERROR: RunnerTest:"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find(": 1 + 1 == 2 (catched at IRunner:"), std::string::npos) << capture.text();
}

TEST(Runner, StopWithoutAThreadIsAnError)
{
    CallState state{CALL_RUNNING};
    BodyRunner runner(&state, [] {});
    EXPECT_THROW(runner.stop(), CBoolExError);
    // The state changes even though stop() throws, so others sharing it still learn that the call
    // is over.
    EXPECT_EQ(state.load(), CALL_STOPPING);
}

TEST(Runner, StopReleasesAServerStreamWaitingInAccept)
{
    CallState state{CALL_STARTING};
    CServer server;
    CerrCapture capture;
    BlockingRunner runner(&server, "127.0.0.1", &state, free_port());
    runner.start();
    // Gives the thread time to reach the accept, which no client will ever satisfy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(seconds_of([&] { runner.stop(); }), PROMPT);
    // Shows that the stream body was never entered: the stop released the wait itself.
    EXPECT_FALSE(runner.m_connected);
    EXPECT_EQ(capture.text(), "");
}

// Repeats the start and immediate stop 20 times, so that the stop can meet the threads at
// different points of their startup. Both runners share one state, so the first stop() ends the
// call for both, and the limit covers the two stops together.
TEST(Runner, StopRightAfterStartNeverHangs)
{
    CServer server;
    CClient client;
    for (int i = 0; i < 20; ++i) {
        CallState state{CALL_STARTING};
        BlockingRunner listening(&server, "127.0.0.1", &state, 0);
        BlockingRunner connecting(&client, "127.0.0.1", &state, free_port());
        listening.start();
        connecting.start();
        EXPECT_LT(seconds_of([&] { connecting.stop(); listening.stop(); }), PROMPT);
    }
}

TEST(Runner, StalledConnectedStreamIsCutAfterTheGrace)
{
    CServer server;
    // Port 0 lets the system choose a free port, which port_of() reads back below. After release()
    // the test owns the socket and closes it itself.
    const SOCKET listener = server.open_port(0, "127.0.0.1", nullptr).release();
    CallState state{CALL_RUNNING};
    CClient client;
    CerrCapture capture;
    BlockingRunner runner(&client, "127.0.0.1", &state, port_of(listener));
    runner.start();
    const SOCKET peer = ::accept(listener, nullptr, nullptr);
    // The accept shows only that the connection exists. This waits until the runner has entered
    // its blocking body, the case under test.
    ASSERT_TRUE(wait_until([&] { return runner.m_connected.load(); }));
    // The peer never sends and never closes.
    EXPECT_LT(seconds_of([&] { runner.stop(); }), IRunner::STOP_GRACE_MS / 1000.0 + 3);
    // Cutting a stalled stream is part of a normal stop and must not be reported as an error.
    EXPECT_EQ(capture.text(), "");
    ::closesocket(peer);
    ::closesocket(listener);
}

// The end travels round: stop() changes the state, the runner half-closes, the peer reads that end
// and half-closes in turn, and the runner's receive fails and ends its loop. All this must take
// less than half the grace.
TEST(Runner, StreamEndingInBandDoesNotWaitForTheGrace)
{
    CServer server;
    const SOCKET listener = server.open_port(0, "127.0.0.1", nullptr).release();
    CallState state{CALL_RUNNING};
    CClient client;
    ReceiverRunner runner(&client, "127.0.0.1", &state, port_of(listener));
    runner.start();
    const SOCKET peer = ::accept(listener, nullptr, nullptr);
    ASSERT_TRUE(wait_until([&] { return runner.m_connected.load(); }));
    // The peer's sender ends its stream once it sees ours half-closed.
    std::thread peerSide([peer] {
        char byte;
        while (IHost::recv_data(peer, &byte, 1)) {}
        IHost::shutdown_send(peer);
    });
    EXPECT_LT(seconds_of([&] { runner.stop(); }), PROMPT);
    peerSide.join();
    ::closesocket(peer);
    ::closesocket(listener);
}

TEST(Runner, ClientStreamWaitsForTheServerToListen)
{
    const uint16_t port = free_port();
    // The call may already run when the server starts listening.
    CallState state{CALL_RUNNING};
    CClient client;
    CerrCapture capture;
    BlockingRunner runner(&client, "127.0.0.1", &state, port);
    runner.start();
    // Nothing listens for these 400 ms, so the runner's first attempts fail and only a retry can
    // connect it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CServer server;
    const SOCKET listener = server.open_port(port, "127.0.0.1", nullptr).release();
    ASSERT_NE(listener, INVALID_SOCKET);
    const SOCKET peer = ::accept(listener, nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return runner.m_connected.load(); }));
    ::closesocket(peer);
    // The peer's end is closed by now, so the blocked receive can end without waiting for the
    // grace.
    runner.stop();
    ::closesocket(listener);
    // Attempts that failed before the server listened leave no report once a later one succeeds.
    EXPECT_EQ(capture.text(), "");
}

// The stop comes while the client is still retrying. It must break off the retries quickly and
// count as no failure, unlike a retry time that runs out in a running call.
TEST(Runner, ClientStreamOfAnEndedCallGivesUpQuietly)
{
    CallState state{CALL_STARTING};
    CClient client;
    CerrCapture capture;
    BlockingRunner runner(&client, "127.0.0.1", &state, free_port());
    runner.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(seconds_of([&] { runner.stop(); }), PROMPT);
    EXPECT_EQ(capture.text(), "");
}

TEST(Runner, ClientStreamNeverListenedToReportsTheConnectFailure)
{
    CallState state{CALL_RUNNING};
    CClient client;
    CerrCapture capture;
    BlockingRunner runner(&client, "127.0.0.1", &state, free_port());
    runner.start();
    // No one stops this call: the runner's own failure must end it. The limit is the whole retry
    // time plus 5 s of margin.
    EXPECT_TRUE(wait_until([&] { return state.load() == CALL_STOPPING; }, CClient::CONNECT_RETRY_MS / 1000.0 + 5));
    runner.stop();
    const std::string text = capture.text();
    // The report must hold both the system call that failed and, next, the check in CClient that
    // gave up because of it.
    EXPECT_NE(text.find("::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find(": clientSock == INVALID_SOCKET (catched at CClient:"), std::string::npos) << text;
}
