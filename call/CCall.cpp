#include "CCall.h"

#include "console/Console.h"
#include "net/CIdentity.h"
#include "net/CKnownKeys.h"
#include "net/CTlsConnection.h"
#include "net/IHostRunner.h"
#include "net/SecurityCode.h"
#include "platform/private_files.h"
#include "audio/CAudioReceiver.h"
#include "audio/CAudioSender.h"
#include "error/Errors.h"
#include "platform/console.h"
#include "platform/window_keys.h"
#include "speech/CMessageReceiver.h"
#include "speech/CMessageSender.h"
#include "video/CImageReceiver.h"
#include "video/CImageSender.h"
#include "video/CMessageWindow.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <iostream>
#include <thread>

namespace {

const char NEXT_CONTENT[NEXT_BLOCK] = {'N', 'E', 'X', 'T'};

} // namespace

CCall::CCall(Role role, IHost &host, const char *addressText)
    : m_role(role), m_host(host), m_addressText(addressText)
{
    m_host.set_admission(&m_admission);
}

CCall::~CCall() { m_host.set_admission(nullptr); }

std::unique_ptr<IRunner> CCall::create_runner(int byte)
{
    // The server sends bytes 0 to 2 and receives 3 to 5; the client the reverse.
    const bool sends = (m_role == SERVER) == (byte < clientImage);
    const uint16_t port = stream_port(byte);
    switch (byte) {
    case serverImage:
    case clientImage: {
        const auto &overlay = byte == serverImage ? m_overlay0 : m_overlay3;
        // A stream taken with the extension carries compressed pictures.
        const bool compressed = is_marked(m_selection[byte]);
        if (sends) {
            auto sender = std::make_unique<CImageSender>(&m_host, m_addressText, &m_state, port, overlay.get());
            sender->set_compressed(compressed);
            return sender;
        }
        auto receiver = std::make_unique<CImageReceiver>(&m_host, m_addressText, &m_state, port, overlay.get());
        receiver->set_compressed(compressed);
        return receiver;
    }
    case serverAudio:
    case clientAudio: {
        // A stream taken with the extension carries Opus.
        const bool compressed = is_marked(m_selection[byte]);
        if (sends) return std::make_unique<CAudioSender>(&m_host, m_addressText, &m_state, port, compressed);
        return std::make_unique<CAudioReceiver>(&m_host, m_addressText, &m_state, port, compressed);
    }
    case serverMessage:
    case clientMessage: {
        // The overlay over the speaker's picture, when that picture is shown.
        CMessageWindow *window = (byte == serverMessage ? m_overlay0 : m_overlay3).get();
        if (sends) return std::make_unique<CMessageSender>(&m_host, m_addressText, &m_state, port, window);
        return std::make_unique<CMessageReceiver>(&m_host, m_addressText, &m_state, port, window);
    }
    }
    return nullptr;
}

void CCall::start_runners()
{
    // The overlays first: a message runner draws on the one of its picture.
    for (int byte : {serverImage, clientImage}) {
        auto &overlay = byte == serverImage ? m_overlay0 : m_overlay3;
        if (m_selection[byte] && m_selection[byte + 2]) overlay = std::make_unique<CMessageWindow>();
    }
    // Each runner opens its device as it is made (the camera, a sound
    // device: tenths of a second each), so they are made side by side.
    std::array<std::future<std::unique_ptr<IRunner>>, CHANNEL_COUNT> made;
    for (int byte : START_ORDER)
        if (m_selection[byte]) made[byte] = std::async(std::launch::async, [this, byte] { return create_runner(byte); });
    // Started in order up to the first that could not be made; its failure
    // is passed on once every runner is made, and those after it go unused.
    std::exception_ptr failure;
    for (int byte : START_ORDER) {
        if (!made[byte].valid()) continue;
        try {
            std::unique_ptr<IRunner> runner = made[byte].get();
            if (failure || !runner) continue;
            m_runners[byte] = std::move(runner);
            // A stream taken with the extension opens as the admission says.
            if (is_marked(m_selection[byte])) {
                if (auto *hostRunner = dynamic_cast<IHostRunner *>(m_runners[byte].get())) hostRunner->set_marked();
            }
            m_runners[byte]->start();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void CCall::wait_ready(IRunner &runner)
{
    while (!runner.is_ready() && m_state != CALL_STOPPING) {
        if (console_end_requested()) m_state = CALL_STOPPING;
        IRunner::sleep_poll();
    }
}

bool CCall::await_peer(CConnection &sock, std::chrono::steady_clock::time_point deadline)
{
    while (!IHost::is_readable(sock) && std::chrono::steady_clock::now() < deadline) {
        if (console_end_requested()) return false;
        IRunner::sleep_poll();
    }
    return true;
}

CCall::Received CCall::receive_by(CConnection &sock, char *buf, int32_t len, std::chrono::steady_clock::time_point deadline)
{
    bool endAsked = false;
    const auto ends = [&endAsked] { return endAsked = endAsked || console_end_requested() || poll_quit_key(); };
    if (IHost::recv_data_by(sock, buf, len, deadline, ends)) return RECEIVED;
    return endAsked ? END_ASKED : PEER_ENDED;
}

void CCall::next_exchange()
{
    if (!m_selection[serverMessage] && !m_selection[clientMessage]) return;
    const int ownMessage = m_role == SERVER ? serverMessage : clientMessage;
    // The peer sends its block once its recognisers listen, within seconds:
    // one that stops before the whole block has come, or sends it a byte at
    // a time, must not hold this side for good (a receive past the deadline
    // fails like any other).
    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(NEXT_TIMEOUT_MS); };
    char block[NEXT_BLOCK];
    const auto receive_next = [&] {
        const auto by = deadline();
        if (receive_by(*m_control, block, NEXT_BLOCK, by) != RECEIVED) m_state = CALL_STOPPING;
    };
    if (m_role == CLIENT) {
        receive_next();
        if (m_state == CALL_STOPPING) return;
    }
    if (m_selection[ownMessage] && m_runners[ownMessage]) wait_ready(*m_runners[ownMessage]);
    IHost::send_data(*m_control, NEXT_CONTENT, NEXT_BLOCK);
    if (m_role == SERVER) receive_next();
}

void CCall::run(const std::string &peerName)
{
    m_state = CALL_STARTING;
    forget_window_keys();
    start_runners();
    next_exchange();
    write_table(m_role == SERVER ? "Send   Send   Send   Recv   Recv   Recv" : "Recv   Recv   Recv   Send   Send   Send");
    if (!m_securityCode.empty()) {
        ConsoleGuard lock(console_lock());
        std::cout << "Security Code : " << m_securityCode << std::endl;
    }
    if (nothing_exchanged()) {
        ConsoleGuard lock(console_lock());
        std::cout << "ERROR : No Data Exchanged" << std::endl;
        return;
    }
    set_running_if_starting(m_state);
    monitor();
    ConsoleGuard lock(console_lock());
    std::cout << CLEAR_LINE_18 << std::endl << "Connection with " << peerName << " Complete!" << std::endl;
}

void CCall::load_identity()
{
    try {
        CIdentity::own();
    } catch (const IError &) {
    }
}

bool CCall::start_tls(const std::string &peerName)
{
    const CIdentity &identity = CIdentity::own();
    auto context = std::make_shared<CTlsContext>(m_role == SERVER ? CTlsContext::SERVER : CTlsContext::CLIENT, identity);
    // A peer that stops half-way through the handshake must not hold the call.
    CSocket sock(m_control->release());
    m_control = std::make_unique<CConnection>(CSocket());
    CHECK(CWSAError, set_receive_timeout(sock, CCallAdmission::STREAM_HANDSHAKE_TIMEOUT_MS) == SOCKET_ERROR);
    try {
        m_control = CTlsConnection::start(sock, *context, CTlsSession::CONTROL);
    } catch (const IError &) {
        m_control = std::make_unique<CConnection>(std::move(sock));
        throw;
    }
    CHECK(CWSAError, set_receive_timeout(m_control->socket(), 0) == SOCKET_ERROR);
    m_admission.set_tls(context);
    const CTlsSession &session = static_cast<CTlsConnection &>(*m_control).session();
    const IdentityKey peerKey = session.peer_key();
    const IdentityKey &ownKey = identity.public_key();
    m_securityCode = m_role == SERVER ? security_code(session.exporter(), ownKey, peerKey)
                                      : security_code(session.exporter(), peerKey, ownKey);
    CKnownKeys known(config_folder());
    const CKnownKeys::Match match = known.check(peerName, peerKey);
    if (match == CKnownKeys::SAME) return true;
    if (match == CKnownKeys::CHANGED) {
        {
            ConsoleGuard lock(console_lock());
            std::cout << CLEAR_LINE_20 << "WARNING : The Key of " << peerName
                      << " Has Changed ( Someone May Be in Between )" << std::endl;
        }
        // A server serves callers unattended: a question nobody answers
        // must not keep the next caller waiting.
        const char *question = "Go On with the Call ? : ";
        if (!(m_role == SERVER ? ask_yes_no_within(question, UNANSWERED_KEY_MS) : ask_yes_no(question))) return false;
    }
    known.remember(peerName, peerKey);
    return true;
}

void CCall::warn_if_plain_peer(const std::string &peerName)
{
    if (!CKnownKeys(config_folder()).knows(peerName)) return;
    ConsoleGuard lock(console_lock());
    std::cout << CLEAR_LINE_20 << "WARNING : " << peerName
              << " Encrypted Before and Now Does Not ( Someone May Have Removed It )" << std::endl;
}

void CCall::write_table(const char *header) const
{
    ConsoleGuard lock(console_lock());
    std::cout << channel_table(m_selection, header) << std::flush;
}

bool CCall::nothing_exchanged() const
{
    for (unsigned char byte : m_selection)
        if (byte) return false;
    return true;
}

void CCall::monitor()
{
    char block[NEXT_BLOCK];
    for (;;) {
        // What the peer sends during the call is dropped, as much as has
        // come: waiting for a whole block would let a peer that sends part
        // of one stop this watch (and the q key) until it sends more.
        if (IHost::is_readable(*m_control)) {
            const int result = m_control->recv_block(block, NEXT_BLOCK);
            CHECK(CWSAError, result == SOCKET_ERROR);
            if (result == 0) break;
        }
        // q on the console or in a picture window ends the call, as does an
        // orderly end of the program. A picture runner hears q only while it
        // waits for a key; one busy with frames would miss it, the watch not.
        if (m_state != CALL_RUNNING || poll_quit_key() || window_key_pressed('q') || console_end_requested()) {
            IHost::shutdown_send(*m_control);
            break;
        }
        IRunner::sleep_poll();
    }
}

void CCall::watch_peer(SOCKET sock)
{
    CHECK(CWSAError, set_keepalive(sock, PEER_IDLE_S, PEER_PROBE_INTERVAL_S, PEER_PROBES) == SOCKET_ERROR);
}

void CCall::teardown()
{
    // Every runner is stopped and destroyed even when one stop fails (no
    // thread may outlive its runner); the first failure is passed on after.
    std::exception_ptr failure;
    for (auto it = START_ORDER.rbegin(); it != START_ORDER.rend(); ++it) {
        auto &runner = m_runners[*it];
        if (!runner) continue;
        try {
            runner->stop();
        } catch (const IError &) {
            if (!failure) failure = std::current_exception();
        }
        runner.reset();
    }
    m_overlay3.reset();
    m_overlay0.reset();
    if (failure) std::rethrow_exception(failure);
}
