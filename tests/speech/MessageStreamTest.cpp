// The message stream runners on real loopback connections: the runner under
// test connects through the real client host to a socket of the test.
#include "net/CClient.h"
#include "speech/CMessageReceiver.h"
#include "speech/CMessageSender.h"
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int TIMEOUT_MS = 10000;

// A closed or failed connection also counts as readable, so true means that recv will not block,
// not that data is there.
bool wait_readable(SOCKET sock, int ms)
{
    pollfd fd{sock, POLLIN, 0};
    return ::poll(&fd, 1, ms) == 1;
}

// Reads up to n bytes; stops early at the end of the stream or a timeout.
std::string read_bytes(SOCKET sock, size_t n, bool *ended = nullptr)
{
    std::string data;
    if (ended) *ended = false;
    while (data.size() < n && wait_readable(sock, TIMEOUT_MS)) {
        char buf[512];
        // Asks for no more than is missing, so the start of a following record stays in the
        // socket: with 200 of 256 bytes read, at most 56 are requested.
        const ssize_t got = ::recv(sock, buf, std::min(sizeof(buf), n - data.size()), 0);
        if (got <= 0) {
            if (ended) *ended = true;
            break;
        }
        data.append(buf, static_cast<size_t>(got));
    }
    return data;
}

// Everything until the peer's end of stream.
std::string read_to_end(SOCKET sock)
{
    bool ended = false;
    std::string data = read_bytes(sock, 1 << 20, &ended);
    EXPECT_TRUE(ended) << "no end of stream";
    return data;
}

// The wire form of a text: 256 bytes, filled up with zeros. A text of 255 bytes still leaves one
// zero as terminator; at 256 or more none would remain.
std::string record_of(const std::string &text)
{
    std::string record = text;
    record.resize(256, '\0');
    return record;
}

// Polls because the runner's own thread changes the state. The ASSERT leaves only this helper, so
// the calling test goes on after a failure.
void wait_for_state(const CallState &state, int32_t value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    while (state != value && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(state, value);
}

// A listening socket on an ephemeral loopback port, and the one peer that
// connects to it.
class Loopback {
public:
    Loopback() : m_listener(listen_on_loopback()), m_port(port_of(m_listener)) {}
    ~Loopback()
    {
        if (m_peer != INVALID_SOCKET) ::close(m_peer);
        ::close(m_listener);
    }
    // The class keeps the accepted socket and closes it, so callers must not. A second call would
    // overwrite the first socket without closing it, hence one call per object.
    SOCKET accept_peer()
    {
        EXPECT_TRUE(wait_readable(m_listener, TIMEOUT_MS)) << "the runner did not connect";
        m_peer = ::accept(m_listener, nullptr, nullptr);
        return m_peer;
    }
    uint16_t port() const { return m_port; }

private:
    // Declared before m_port because members are initialised in this order and port_of needs the
    // bound listener.
    SOCKET m_listener = INVALID_SOCKET;
    SOCKET m_peer = INVALID_SOCKET;
    uint16_t m_port = 0;
};

// The sender's stream thread alone: its recogniser, and so the microphone,
// stays off; the test puts sentences into the text as the recogniser would.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The qualified call runs the base class's start even where CMessageSender overrides it;
        // TearDown stops through the base in the same way.
        m_sender.IRunner::start();
        m_peer = m_loopback.accept_peer();
    }
    void TearDown() override
    {
        m_sender.IRunner::stop();
    }

    CallState m_state{CALL_STARTING};
    CClient m_host;
    Loopback m_loopback;
    // Declared after the state, the host and the loopback because it takes their addresses and
    // port; it is also destroyed before them.
    CMessageSender m_sender{&m_host, "127.0.0.1", &m_state, m_loopback.port(), nullptr};
    SOCKET m_peer = INVALID_SOCKET;
};

TEST_F(SenderTest, EachSentenceBecomesOneZeroPaddedRecord)
{
    struct Case {
        std::string sentence;
        std::string record;
    } cases[] = {
        {"ten bytes!", record_of("ten bytes!")},                       // padded with 246 zeros
        {std::string(255, 'a'), record_of(std::string(255, 'a'))},     // the longest text
        {std::string(300, 'b'), record_of(std::string(255, 'b'))},     // cut, terminator kept
    };
    m_state = CALL_RUNNING;
    // Nothing waits: nothing is sent.
    EXPECT_FALSE(wait_readable(m_peer, 200));
    for (const auto &c : cases) {
        m_sender.m_message.replace(c.sentence);
        EXPECT_EQ(read_bytes(m_peer, 256), c.record) << c.sentence.size() << " bytes";
    }
    // The peer's receiver half-closes: the sender ends without another byte.
    ::shutdown(m_peer, SHUT_WR);
    EXPECT_EQ(read_to_end(m_peer), "");
    // The test does not set this state itself: the sender has to, once it has seen the peer's end.
    wait_for_state(m_state, CALL_STOPPING);
}

TEST_F(SenderTest, SentenceHeardBeforeTheCallRunsIsSentFirstOnceItRuns)
{
    m_sender.m_message.clear();
    m_sender.m_message.replace("early words");
    EXPECT_FALSE(wait_readable(m_peer, 200));
    m_state = CALL_RUNNING;
    EXPECT_EQ(read_bytes(m_peer, 256), record_of("early words"));
    m_state = CALL_STOPPING;
    EXPECT_EQ(read_to_end(m_peer), "");
}

TEST_F(SenderTest, HalfClosesWhenTheCallStops)
{
    m_state = CALL_RUNNING;
    m_sender.m_message.replace("last words");
    EXPECT_EQ(read_bytes(m_peer, 256), record_of("last words"));
    // The peer's side stays open, so the end of stream can only be the sender's answer to this
    // state.
    m_state = CALL_STOPPING;
    EXPECT_EQ(read_to_end(m_peer), "");
}

TEST_F(SenderTest, PlaceholderOfAnUnreadyRecogniserIsNeverSent)
{
    // m_message is left untouched here, so a placeholder sent from it would show up as bytes
    // before the end of stream.
    EXPECT_FALSE(m_sender.is_ready());
    // The recogniser failed while the call was starting: the call stops.
    m_state = CALL_STOPPING;
    EXPECT_EQ(read_to_end(m_peer), "");
    EXPECT_FALSE(m_sender.is_ready());
}

// Captures the output before the receiver starts, so that no line is missed. Each test has to call
// finish, which stops the receiver before it ends the capture.
class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        m_receiver.start();
        m_peer = m_loopback.accept_peer();
        m_state = CALL_RUNNING;
    }
    // Waits for the receiver to end and collects what it wrote.
    void finish()
    {
        wait_for_state(m_state, CALL_STOPPING);
        m_receiver.stop();
        m_out = ::testing::internal::GetCapturedStdout();
        m_err = ::testing::internal::GetCapturedStderr();
    }
    void send(const std::string &bytes)
    {
        // With MSG_NOSIGNAL, a connection already closed by the receiver makes this check fail
        // instead of killing the test process with SIGPIPE.
        ASSERT_EQ(::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    CallState m_state{CALL_STARTING};
    CClient m_host;
    Loopback m_loopback;
    CMessageReceiver m_receiver{&m_host, "127.0.0.1", &m_state, m_loopback.port(), nullptr};
    SOCKET m_peer = INVALID_SOCKET;
    std::string m_out, m_err;
};

TEST_F(ReceiverTest, EachRecordIsWrittenUpToItsTerminatorWithoutControlBytes)
{
    // The 0xff bytes after the first record's terminator must not appear. In the third, two
    // escapes, a bell and a delete become four question marks, while the printable rest of the
    // sequences stays.
    struct Case {
        std::string record;
        std::string line;
    } cases[] = {
        {"abc" + std::string(1, '\0') + std::string(252, '\xff'), "==> : abc\n"},
        {record_of(""), "==> : \n"},
        {record_of("\x1b[2J\x1b]0;owned\x07 hi\x7f"), "==> : ?[2J?]0;owned? hi?\n"},
        {record_of(std::string(255, 'c')), "==> : " + std::string(255, 'c') + "\n"},
    };
    for (const auto &c : cases) send(c.record);
    ::shutdown(m_peer, SHUT_WR);
    finish();
    size_t at = 0;
    for (const auto &c : cases) {
        const size_t found = m_out.find(c.line, at);
        ASSERT_NE(found, std::string::npos) << "missing " << c.line << " in:\n" << m_out;
        // Searching on from behind the last match also checks the order of the lines.
        at = found + c.line.size();
    }
    EXPECT_EQ(m_out.find('\x1b'), std::string::npos);
    EXPECT_EQ(m_err, "");
}

TEST_F(ReceiverTest, RecordWithoutTerminatorEndsTheCallWithAReport)
{
    send(std::string(256, 'x'));
    finish();
    EXPECT_EQ(read_to_end(m_peer), "");
    EXPECT_EQ(m_out.find("==>"), std::string::npos) << m_out;
    EXPECT_NE(m_err.find("ERROR: CMessageReceiver:"), std::string::npos) << m_err;
    // The report is matched in two pieces, which leaves open what stands between them and after
    // the last colon.
    EXPECT_NE(m_err.find(": ::strnlen(recvMsg, MAXSTRLEN) == MAXSTRLEN (catched at CClient:"),
              std::string::npos)
        << m_err;
}

TEST_F(ReceiverTest, RecordCutShortByThePeersEndIsDropped)
{
    send(std::string(100, 'p'));
    ::shutdown(m_peer, SHUT_WR);
    finish();
    EXPECT_EQ(m_out.find("==>"), std::string::npos) << m_out;
    EXPECT_EQ(m_err, "");
}

TEST_F(ReceiverTest, WhenTheCallStopsItHalfClosesAndReadsOnUntilThePeersEnd)
{
    m_state = CALL_STOPPING;
    EXPECT_EQ(read_to_end(m_peer), "");  // its half-close
    send(record_of("still heard"));
    ::shutdown(m_peer, SHUT_WR);
    // The state is already CALL_STOPPING, so finish does not wait for it: the record is seen only
    // if stopping lets the receiver read up to the peer's end.
    finish();
    EXPECT_NE(m_out.find("==> : still heard\n"), std::string::npos) << m_out;
}

} // namespace
