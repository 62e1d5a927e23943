// The host's socket operations on real loopback connections.
#include "error/Errors.h"
#include "net/CClient.h"
#include "net/CServer.h"
#include "tests/support/CerrCapture.h"
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <regex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A socket closed when the test is done with it.
struct Socket {
    // INVALID_SOCKET means that nothing is owned, and close() then does nothing.
    SOCKET sock = INVALID_SOCKET;
    Socket() = default;
    explicit Socket(SOCKET s) : sock(s) {}
    // The source is emptied so that one descriptor is closed once. Declaring this constructor also
    // removes copying.
    Socket(Socket &&other) noexcept : sock(other.sock) { other.sock = INVALID_SOCKET; }
    ~Socket() { close(); }
    void close()
    {
        if (sock != INVALID_SOCKET) ::closesocket(sock);
        // Makes a second close, such as the destructor's after an explicit one, harmless; the
        // number may by then belong to another socket.
        sock = INVALID_SOCKET;
    }
};

// A listening socket on an ephemeral loopback port.
Socket listen_loopback()
{
    CServer server;
    // release() takes the descriptor out of the returned owner, so it outlives that temporary and
    // the server object.
    Socket listener(server.open_port(0, "127.0.0.1", nullptr).release());
    // EXPECT, since ASSERT needs a function that returns void.
    EXPECT_NE(listener.sock, INVALID_SOCKET);
    return listener;
}

// Two ends of one loopback connection: `near` connected by the client
// role, `far` accepted.
struct Connection {
    // Declared first, so it is listening before the constructor body connects to it.
    Socket listener = listen_loopback();
    Socket near;
    Socket far;
    Connection()
    {
        CClient client;
        // The kernel completes the connection in the listener's queue, so connecting before
        // accepting works in a single thread.
        near.sock = client.open_port(port_of(listener.sock), "127.0.0.1", nullptr).release();
        far.sock = ::accept(listener.sock, nullptr, nullptr);
        EXPECT_NE(near.sock, INVALID_SOCKET);
        EXPECT_NE(far.sock, INVALID_SOCKET);
    }
};

double seconds_of(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(Host, WholeBuffersArriveWhole)
{
    Connection connection;
    std::vector<char> sent(4 << 20);
    // i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern by one per 4096-byte block
    // (byte 0 is 0, byte 4096 is 1), so a lost or swapped block shows.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);
    // More than the socket buffers hold: send_data must loop over partial sends.
    std::thread sender([&] { IHost::send_data(connection.near.sock, sent.data(), static_cast<int32_t>(sent.size())); });
    std::vector<char> got(sent.size());
    // Receives while the sender still runs; after a join it would be too late, as the sender
    // blocks once the buffers are full.
    EXPECT_TRUE(IHost::recv_data(connection.far.sock, got.data(), static_cast<int32_t>(got.size())));
    sender.join();
    EXPECT_EQ(got, sent);
    // Nothing is left over, and the still open connection doesn't count as readable by itself.
    EXPECT_FALSE(IHost::is_readable(connection.far.sock));
}

TEST(Host, ZeroLengthsDoNothing)
{
    Connection connection;
    IHost::send_data(connection.near.sock, nullptr, 0);
    // Returns true at once although nothing was sent; waiting for data here would hang the test.
    EXPECT_TRUE(IHost::recv_data(connection.far.sock, nullptr, 0));
    EXPECT_FALSE(IHost::is_readable(connection.far.sock));
}

TEST(Host, EndOfStreamMidBufferKeepsWhatArrived)
{
    Connection connection;
    IHost::send_data(connection.near.sock, "0123456789", 10);
    IHost::shutdown_send(connection.near.sock);
    char buf[100];
    // Filled so that the eleventh byte proves nothing was written past the ten that came.
    std::memset(buf, '-', sizeof(buf));
    // False because the stream ended after 10 of the 100 bytes; the ten stay in the buffer.
    EXPECT_FALSE(IHost::recv_data(connection.far.sock, buf, sizeof(buf)));
    EXPECT_EQ(std::string(buf, 11), "0123456789-");
    // The half-closed side still receives.
    IHost::send_data(connection.far.sock, "back", 4);
    // shutdown_send ended one direction, so the near end can still take the answer.
    EXPECT_TRUE(IHost::recv_data(connection.near.sock, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "back");
}

TEST(Host, IsReadableNeverWaits)
{
    struct Case {
        const char *state;
        std::function<void(Connection &)> make;
        bool readable;
        // Whether the readable state is the end of the stream and not data.
        bool endsStream;
    };
    const Case cases[] = {
        {"idle", [](Connection &) {}, false, false},
        {"data waiting", [](Connection &c) { IHost::send_data(c.near.sock, "x", 1); }, true, false},
        {"peer half-closed", [](Connection &c) { IHost::shutdown_send(c.near.sock); }, true, true},
        {"peer closed", [](Connection &c) { c.near.close(); }, true, true},
    };
    for (const Case &c : cases) {
        Connection connection;
        c.make(connection);
        // Gives the loopback time to deliver, because is_readable won't wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bool readable = false;
        EXPECT_LT(seconds_of([&] { readable = IHost::is_readable(connection.far.sock); }), 0.5) << c.state;
        EXPECT_EQ(readable, c.readable) << c.state;
        if (c.endsStream) {
            char byte;
            EXPECT_FALSE(IHost::recv_data(connection.far.sock, &byte, 1)) << c.state;
            // Reading the end of the stream doesn't use it up: the socket stays readable.
            EXPECT_TRUE(IHost::is_readable(connection.far.sock)) << c.state;
        }
    }
}

TEST(Host, ResetConnectionIsReadableThenFailsToReceive)
{
    Connection connection;
    // Linger on with a time of 0 makes close send a reset in place of an orderly end.
    linger abort{1, 0};
    ::setsockopt(connection.near.sock, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    connection.near.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A pending error counts as readable, so a caller that polls first goes on to the receive and
    // learns of it there.
    EXPECT_TRUE(IHost::is_readable(connection.far.sock));
    char byte;
    try {
        IHost::recv_data(connection.far.sock, &byte, 1);
        FAIL() << "a reset connection received normally";
    } catch (const CWSAError &error) {
        // A reset throws, whereas an orderly end returns false.
        EXPECT_EQ(error.m_text, "result == SOCKET_ERROR");
        EXPECT_EQ(error.m_code, ECONNRESET);
    }
}

TEST(Host, WholeBlockDeadlineIsNotRenewedByEachByte)
{
    // A peer that trickles a byte every 100 ms would keep a per-receive
    // timeout of 300 ms waiting for 6.4 s; the block's deadline holds.
    Connection connection;
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        for (int i = 0; i < 64 && !done; ++i) {
            ::send(connection.near.sock, "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    char block[64];
    const auto start = std::chrono::steady_clock::now();
    try {
        // About ten of the 64 bytes arrive within the 1000 ms.
        IHost::recv_data_by(connection.far.sock, block, sizeof(block), start + std::chrono::milliseconds(1000));
        ADD_FAILURE() << "the trickled block was taken whole";
    } catch (const CWSAError &error) {
        EXPECT_EQ(error.m_text, "result == SOCKET_ERROR");
        // A passed deadline is reported like a failed receive, with ETIMEDOUT as its code.
        EXPECT_EQ(error.m_code, ETIMEDOUT);
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Before the join, so the trickler stops after its current sleep and not after 64 bytes.
    done = true;
    trickler.join();
    EXPECT_GE(waited, 0.9);
    // Loose enough for a busy machine, yet well under the 6.4 s of a renewed timeout.
    EXPECT_LT(waited, 3);

    // A block that comes in time, in pieces or at the end of the stream.
    Connection again;
    IHost::send_data(again.near.sock, "012", 3);
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        IHost::send_data(again.near.sock, "345", 3);
        IHost::shutdown_send(again.near.sock);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The second half comes 100 ms later, so this call has to join two receives.
    EXPECT_TRUE(IHost::recv_data_by(again.far.sock, block, 6, deadline));
    EXPECT_EQ(std::string(block, 6), "012345");
    // End of stream before the deadline gives false, not an exception.
    EXPECT_FALSE(IHost::recv_data_by(again.far.sock, block, 1, deadline));
    rest.join();
}

TEST(Host, AcceptGivesUpWhenNobodyComesAndEndsAtAShutdown)
{
    Socket listener = listen_loopback();
    // Cleared so that the ETIMEDOUT below can only come from this wait.
    errno = 0;
    double waited = seconds_of([&] { EXPECT_EQ(accept_within(listener.sock, 200), INVALID_SOCKET); });
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(waited, 0.15);

    // A peer that comes in time is accepted; a shutdown from another thread
    // (how a stopped call releases the wait) ends a long wait at once.
    CClient client;
    Socket near(client.open_port(port_of(listener.sock), "127.0.0.1", nullptr).release());
    Socket far(accept_within(listener.sock, 5000));
    EXPECT_NE(far.sock, INVALID_SOCKET);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::shutdown(listener.sock, SD_BOTH);
    });
    // The shutdown comes after about 0.1 s; a wait that missed it would last 20 s and fail the
    // bound below.
    waited = seconds_of([&] { EXPECT_EQ(accept_within(listener.sock, 20000), INVALID_SOCKET); });
    stopper.join();
    EXPECT_LT(waited, 5);
}

TEST(Host, InvalidSocketIsAReportedError)
{
    Socket closed = listen_loopback();
    // Keeps the bare number after the close. No descriptor may be opened before it is used, or the
    // number could name a live socket again.
    const SOCKET stale = closed.sock;
    closed.close();
    EXPECT_THROW(IHost::is_readable(stale), CWSAError);
}

TEST(Host, SendToAVanishedPeerFailsWithoutKillingTheProcess)
{
    // SIGPIPE keeps its default here: a send without MSG_NOSIGNAL would end
    // this test process.
    Connection connection;
    connection.far.close();
    std::vector<char> data(1 << 16);
    try {
        // The first send may succeed, as the kernel only queues the bytes; the peer's reset makes
        // a later one fail.
        for (int i = 0; i < 100; ++i) IHost::send_data(connection.near.sock, data.data(), static_cast<int32_t>(data.size()));
        FAIL() << "sending to a closed peer never failed";
    } catch (const CWSAError &error) {
        // Which code comes depends on whether the send meets the pending reset or an already
        // broken connection.
        EXPECT_TRUE(error.m_code == EPIPE || error.m_code == ECONNRESET) << error.m_code;
    }
}

TEST(Host, OpenSocketCopiesTheFirstAddressOnlyWhenAsked)
{
    CServer server;
    sockaddr serverAddr;
    // Filled with a nonzero byte so that the comparison shows the whole structure was written,
    // padding included.
    std::memset(&serverAddr, 0xAA, sizeof(serverAddr));
    Socket listener(server.open_port(0, "127.0.0.1", &serverAddr).release());
    ASSERT_NE(listener.sock, INVALID_SOCKET);
    sockaddr_in expected{};
    expected.sin_family = AF_INET;
    expected.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The expected port is still 0: the copy holds the address that was asked for, not the port
    // the kernel chose.
    EXPECT_EQ(std::memcmp(&serverAddr, &expected, sizeof(expected)), 0);

    CClient client;
    sockaddr clientAddr;
    const uint16_t port = port_of(listener.sock);
    Socket near(client.open_port(port, "127.0.0.1", &clientAddr).release());
    ASSERT_NE(near.sock, INVALID_SOCKET);
    expected.sin_port = htons(port);
    EXPECT_EQ(std::memcmp(&clientAddr, &expected, sizeof(expected)), 0);
    Socket without(client.open_port(port, "127.0.0.1", nullptr).release());
    EXPECT_NE(without.sock, INVALID_SOCKET);
}

TEST(Host, FailedOpensAreReportedAndGiveNoSocket)
{
    Socket taken = listen_loopback();
    const uint16_t busyPort = port_of(taken.sock);
    // Opened while the first listener holds its port, so the two differ. Closing it leaves a port
    // where nobody listens.
    Socket freed = listen_loopback();
    const uint16_t refusingPort = port_of(freed.sock);
    freed.close();

    struct Case {
        const char *what;
        std::function<SOCKET()> open;
        std::string report;
    };
    const Case cases[] = {
        {"connect refused", [&] { return CClient().open_port(refusingPort, "127.0.0.1", nullptr).release(); },
         R"(ERROR: CClient:\d+: ::connect\(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen\) == SOCKET_ERROR \(catched at CClient:\d+\) 0x0000006F Connection refused)"},
        {"port in use", [&] { return CServer().open_port(busyPort, "127.0.0.1", nullptr).release(); },
         R"(ERROR: CServer:\d+: ::bind\(serverSock, serverAddrInfo->ai_addr, sizeof\(\*serverAddrInfo->ai_addr\)\) == SOCKET_ERROR \(catched at CServer:\d+\) 0x00000062 Address already in use)"},
    };
    for (const Case &c : cases) {
        CerrCapture capture;
        // A failed open reports the error itself and returns no socket, so no exception reaches
        // the test.
        EXPECT_EQ(c.open(), INVALID_SOCKET) << c.what;
        // The whole capture must match: the clearing prefix, then one report. The \d+ keeps the
        // patterns valid when lines move in the sources.
        EXPECT_TRUE(std::regex_match(capture.text(), std::regex("\r {40}\r" + c.report + "\n"))) << c.what << ": " << capture.text();
    }
}

TEST(Host, ResolutionFailureCarriesTheResolverCode)
{
    try {
        // The address is numeric, so no name server is asked and the service name alone causes the
        // failure.
        IHost::resolve("127.0.0.1", "no-such-service");
        FAIL() << "an unknown service was resolved";
    } catch (const CWSAError &error) {
        // The code is getaddrinfo's own result, not errno.
        EXPECT_EQ(error.m_code, EAI_SERVICE);
        EXPECT_EQ(error.m_text, "::getaddrinfo(pNodeName, pServiceName, &constHints(), &m_serverAddrInfo) != 0");
    }
    // A null service is accepted, and the hints narrow the result to an IPv4 stream address.
    const AddressList list = IHost::resolve("127.0.0.1", nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_INET);
    EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
}
