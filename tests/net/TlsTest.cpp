// TLS between our peers on real loopback connections: the handshake, the
// streams' resumption from the control session, the security code, and
// what a tampered record or a plaintext peer meets.
#include "net/CKnownKeys.h"
#include "net/CTlsError.h"
#include "net/CTlsSession.h"
#include "net/SecurityCode.h"
#include "error/Errors.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Two installs, each with its identity in a folder of its own.
struct Installs {
    // Declared before the identities because members are built in this order: each folder must
    // exist before an identity is made in it, and is destroyed after it.
    TempFolder serverFolder, clientFolder;
    CIdentity serverIdentity{serverFolder.path};
    CIdentity clientIdentity{clientFolder.path};
};

// Two installs and both sides' contexts for one call.
class Tls : public ::testing::Test {
protected:
    // Comes before the contexts, which are built from its identities.
    Installs installs;
    CTlsContext serverContext{CTlsContext::SERVER, installs.serverIdentity};
    CTlsContext clientContext{CTlsContext::CLIENT, installs.clientIdentity};
};

// Both ends of one TLS session over a socket pair: the server's made on a
// thread while the client's handshake runs here.
struct TlsPair {
    std::unique_ptr<CTlsSession> server, client;
    // Each handshake waits for messages of the other side, so the two constructors can't run one
    // after the other on a single thread.
    TlsPair(SOCKET serverSock, CTlsContext &serverContext, SOCKET clientSock, CTlsContext &clientContext,
            CTlsSession::Kind kind)
    {
        // The explicit async policy matters: a deferred task would run only at get(), while the
        // client's handshake above it waits for a server that hasn't started.
        auto accepted = std::async(std::launch::async, [&] {
            return std::make_unique<CTlsSession>(serverSock, serverContext, kind);
        });
        client = std::make_unique<CTlsSession>(clientSock, clientContext, kind);
        // Waits for the server's handshake, and rethrows here whatever it threw on its thread.
        server = accepted.get();
    }
};

// One send_some() may take only part of the text, so the rest is offered again from where it
// stopped.
void send_all(CTlsSession &session, const std::string &text)
{
    size_t sent = 0;
    while (sent < text.size()) sent += session.send_some(text.data() + sent, static_cast<int>(text.size() - sent));
}

// Returns fewer than n bytes if the peer ends its side first, so a comparison with the expected
// text fails instead of waiting forever.
std::string recv_exactly(CTlsSession &session, size_t n)
{
    std::string text(n, '\0');
    size_t got = 0;
    while (got < n) {
        const int result = session.recv_some(&text[got], static_cast<int>(n - got));
        if (result == 0) break;
        got += result;
    }
    text.resize(got);
    return text;
}

// Keeps only the permission bits, dropping the file type. A missing path gives -1, which equals no
// mode.
int mode_of(const std::string &path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -1;
    return status.st_mode & 0777;
}

// Forwards bytes between a client's socket and a server's, both ways; with
// `tamper` set, flips one bit in the next chunk toward the server.
class Relay {
public:
    Relay(SOCKET fromClient, SOCKET toServer)
        : m_up([=] { forward(fromClient, toServer, true); }), m_down([=] { forward(toServer, fromClient, false); })
    {
    }
    // Both loops look at m_stop at least every 50 ms while idle, so the joins end soon. The
    // sockets aren't closed here and must stay open until then.
    ~Relay()
    {
        m_stop = true;
        m_up.join();
        m_down.join();
    }
    std::atomic<bool> tamper{false};

private:
    void forward(SOCKET from, SOCKET to, bool towardServer)
    {
        char buffer[65536];
        while (!m_stop) {
            // The timeout lets the loop see m_stop even when no bytes come.
            pollfd ready{from, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            // The exchange clears the flag as it reads it, so only one chunk is altered. The last
            // byte lies far from the record's header, so the length stays right and it is the
            // integrity check that fails.
            if (towardServer && tamper.exchange(false)) buffer[n - 1] ^= 0x01;
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
            // would end the test program.
            if (::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
        }
    }
    std::atomic<bool> m_stop{false};
    // Declared last, so both flags are initialized before the threads that read them start.
    std::thread m_up, m_down;
};

} // namespace

TEST_F(Tls, HandshakeCarriesDataBothWaysAndShowsEachPeersKey)
{
    LoopbackPair link;
    TlsPair tls(link.far, serverContext, link.near, clientContext, CTlsSession::CONTROL);

    send_all(*tls.client, "host name block");
    EXPECT_EQ(recv_exactly(*tls.server, 15), "host name block");
    send_all(*tls.server, "token");
    EXPECT_EQ(recv_exactly(*tls.client, 5), "token");

    EXPECT_EQ(tls.client->peer_key(), installs.serverIdentity.public_key());
    EXPECT_EQ(tls.server->peer_key(), installs.clientIdentity.public_key());
    // A first session has no ticket to resume from, so this handshake is a full one.
    EXPECT_FALSE(tls.client->resumed());
    // Both ends derive the same value from their session, which lets two users compare the same
    // code. The server's key goes first on either side.
    EXPECT_EQ(tls.client->exporter(), tls.server->exporter());
    const std::string code = security_code(tls.client->exporter(), installs.serverIdentity.public_key(),
                                           installs.clientIdentity.public_key());
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{5} [0-9]{5}"))) << code;

    // The end of a side: a closing record, read as the end; the other way
    // still carries data.
    tls.client->close_notify();
    char byte;
    // Zero means that the peer ended its direction in an orderly way; it isn't an error.
    EXPECT_EQ(tls.server->recv_some(&byte, 1), 0);
    send_all(*tls.server, "after");
    EXPECT_EQ(recv_exactly(*tls.client, 5), "after");
}

TEST_F(Tls, StreamsResumeFromTheControlSessionOfTheirCallOnly)
{
    LoopbackPair control;
    TlsPair call(control.far, serverContext, control.near, clientContext, CTlsSession::CONTROL);
    // The tickets come with the first bytes the client reads.
    send_all(*call.server, "t");
    EXPECT_EQ(recv_exactly(*call.client, 1), "t");

    // Opens as many streams as the control session gave tickets, and each must resume.
    for (int stream = 0; stream < CTlsContext::TICKETS; ++stream) {
        LoopbackPair link;
        TlsPair tls(link.far, serverContext, link.near, clientContext, CTlsSession::STREAM);
        EXPECT_TRUE(tls.client->resumed()) << stream;
        EXPECT_TRUE(tls.server->resumed()) << stream;
        // A resumed session must still know who its peer is, although it was set up from a ticket.
        EXPECT_EQ(tls.server->peer_key(), installs.clientIdentity.public_key());
        EXPECT_EQ(tls.client->peer_key(), installs.serverIdentity.public_key());
        send_all(*tls.client, "frame");
        EXPECT_EQ(recv_exactly(*tls.server, 5), "frame");
    }

    // A ticket of one call does not open a stream of the next: that call's
    // server context has keys of its own, and the handshake is a full one.
    send_all(*call.server, "u");
    // Uses the same identity as the first server context, so only the context's own ticket keys
    // can explain a refused ticket.
    CTlsContext nextServerContext(CTlsContext::SERVER, installs.serverIdentity);
    LoopbackPair again;
    LoopbackPair spare;
    // A fresh client context, holding no tickets but those it gets from the spare call below.
    CTlsContext spareClient(CTlsContext::CLIENT, installs.clientIdentity);
    TlsPair spareCall(spare.far, serverContext, spare.near, spareClient, CTlsSession::CONTROL);
    send_all(*spareCall.server, "t");
    // Reading a byte is what brings the tickets in; without it the next stream would have none to
    // offer and the test would prove nothing.
    recv_exactly(*spareCall.client, 1);
    TlsPair next(again.far, nextServerContext, again.near, spareClient, CTlsSession::STREAM);
    // The ticket is refused without an error: the handshake completes, only not as a resumption.
    EXPECT_FALSE(next.server->resumed());
}

TEST_F(Tls, ATamperedRecordEndsTheStreamWithAReport)
{
    LoopbackPair clientSide, serverSide;
    // The relay joins the two pairs: what the client writes arrives at clientSide.far, is passed
    // to serverSide.near, and is read by the server at serverSide.far.
    Relay relay(clientSide.far, serverSide.near);
    TlsPair tls(serverSide.far, serverContext, clientSide.near, clientContext, CTlsSession::CONTROL);
    // Shows that the relay carries an intact session, so the later failure comes from the flipped
    // bit.
    send_all(*tls.client, "fine");
    EXPECT_EQ(recv_exactly(*tls.server, 4), "fine");

    // Set only after the handshake and the first text, so the change hits an application record.
    relay.tamper = true;
    send_all(*tls.client, "caption text");
    char buffer[32];
    try {
        tls.server->recv_some(buffer, sizeof(buffer));
        ADD_FAILURE() << "a tampered record was taken";
    } catch (const CTlsError &error) {
        EXPECT_NE(error.m_code, 0u) << "the report says why";
    }
}

TEST_F(Tls, APeerThatSpeaksPlaintextIsRefusedAtTheHandshake)
{
    struct Case {
        const char *who;
        bool serverSpeaksTls;
    };
    for (const Case &c : {Case{"plain client", true}, Case{"plain server", false}}) {
        LoopbackPair link;
        // What a plain peer sends first: a host name block, or an offer.
        const std::string plain(c.serverSpeaksTls ? 64 : 6, c.serverSpeaksTls ? 'h' : '\x01');
        const SOCKET plainEnd = c.serverSpeaksTls ? link.near : link.far;
        // The plain bytes already wait in the socket when the handshake starts, so no second
        // thread is needed. A TLS handshake record begins with byte 0x16; here the first byte is
        // 0x68 ('h') or 0x01.
        ASSERT_EQ(::send(plainEnd, plain.data(), plain.size(), 0), static_cast<ssize_t>(plain.size()));
        const SOCKET tlsEnd = c.serverSpeaksTls ? link.far : link.near;
        CTlsContext &context = c.serverSpeaksTls ? serverContext : clientContext;
        EXPECT_THROW(CTlsSession(tlsEnd, context, CTlsSession::CONTROL), IError) << c.who;
    }
}

// The middle holds a valid identity of its own and completes a handshake with each side, so
// nothing fails at the TLS level. The difference shows only in the codes and keys.
TEST_F(Tls, AManInTheMiddleHasTwoSessionsAndTheCodesDiffer)
{
    TempFolder middleFolder;
    CIdentity middle(middleFolder.path);
    CTlsContext middleAsServer(CTlsContext::SERVER, middle);
    CTlsContext middleAsClient(CTlsContext::CLIENT, middle);
    LoopbackPair toMiddle, toServer;
    TlsPair first(toMiddle.far, middleAsServer, toMiddle.near, clientContext, CTlsSession::CONTROL);
    TlsPair second(toServer.far, serverContext, toServer.near, middleAsClient, CTlsSession::CONTROL);
    // Each side computes the code from what it sees: its own session's exporter and the middle's
    // key in place of the real peer's.
    const std::string clientCode =
        security_code(first.client->exporter(), first.client->peer_key(), installs.clientIdentity.public_key());
    const std::string serverCode =
        security_code(second.server->exporter(), installs.serverIdentity.public_key(), second.server->peer_key());
    EXPECT_NE(clientCode, serverCode);
    EXPECT_NE(first.client->peer_key(), installs.serverIdentity.public_key());
}

TEST(Identity, MadeOnFirstRunOwnerOnlyAndKeptAfter)
{
    TempFolder home;
    // A nested path that doesn't exist yet, so making the identity must create the folders too.
    const std::string folder = home.path + "/config/zentaro";
    CIdentity first(folder);
    EXPECT_EQ(mode_of(folder + "/" + CIdentity::IDENTITY_FILE), 0600);
    EXPECT_EQ(mode_of(folder), 0700);
    // A second identity on the same folder must load the stored key, not make a new one.
    CIdentity again(folder);
    EXPECT_EQ(again.public_key(), first.public_key());

    TempFolder other;
    EXPECT_NE(CIdentity(other.path).public_key(), first.public_key());
}

TEST(KnownKeys, RememberedAsKnownHostsAreByName)
{
    TempFolder folder;
    IdentityKey key{}, otherKey{};
    key.fill(0x11);
    otherKey.fill(0x22);
    const std::string strangeName = "host name\nwith % and \x7f";
    {
        // The block ends this object before the file is opened again, so the answers below can
        // only come from what was stored.
        CKnownKeys keys(folder.path);
        EXPECT_EQ(keys.check("192.0.2.7", key), CKnownKeys::UNKNOWN);
        // The check just before must not have remembered the key it was asked about.
        EXPECT_FALSE(keys.knows("192.0.2.7"));
        keys.remember("192.0.2.7", key);
        keys.remember(strangeName, otherKey);
    }
    const std::string path = folder.path + "/" + CKnownKeys::KNOWN_KEYS_FILE;
    EXPECT_EQ(mode_of(path), 0600);
    CKnownKeys keys(folder.path);
    EXPECT_TRUE(keys.knows("192.0.2.7"));
    EXPECT_EQ(keys.check("192.0.2.7", key), CKnownKeys::SAME);
    // A known name with another key is told apart from an unknown name.
    EXPECT_EQ(keys.check("192.0.2.7", otherKey), CKnownKeys::CHANGED);
    EXPECT_EQ(keys.check(strangeName, otherKey), CKnownKeys::SAME);
    // This is the strange name's first word. It would match if the space were stored as it is and
    // read back as a separator.
    EXPECT_EQ(keys.check("host", otherKey), CKnownKeys::UNKNOWN);
    // Space, newline, percent and 0x7f become %20, %0A, %25 and %7F, so a name stays one word on
    // one line. Escaping the percent sign itself keeps a literal "%20" distinct from an escaped
    // space.
    EXPECT_EQ(escape_peer_name(strangeName), "host%20name%0Awith%20%25%20and%20%7F");
}
