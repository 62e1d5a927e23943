#include "CZentaroClient.h"

#include "CCall.h"
#include "DeviceChecks.h"
#include "console/Console.h"
#include "error/Errors.h"
#include "net/CallExtension.h"
#include "platform/console.h"
#include "speech/RecognizerModel.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <unistd.h>

namespace {

const char SAME_HOST_WARNING[] = "WARNING : Server and Client on the Same Host ( Receive Only )";
// A server of our own that leaves before its call token has come.
const char SERVER_CLOSED[] = "ERROR : Server Closed the Connection";

bool equal_ignoring_case(const std::string &a, const char *b)
{
    const std::string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

void receive_only(ChannelSelection &selection)
{
    selection[clientImage] = selection[clientAudio] = selection[clientMessage] = 0;
    ConsoleGuard lock(console_lock());
    std::cout << SAME_HOST_WARNING << std::endl;
}

// False when the call ends before the whole token has come.
bool receive_call_token(CCall &call)
{
    const auto by = std::chrono::steady_clock::now() + std::chrono::milliseconds(CCall::NEXT_TIMEOUT_MS);
    CallToken token{};
    const CCall::Received received = CCall::receive_by(*call.m_control, token.data(), CALL_TOKEN_BYTES, by);
    if (received == CCall::RECEIVED) call.m_admission.set_call_token(token);
    if (received != CCall::PEER_ENDED) return received == CCall::RECEIVED;
    ConsoleGuard lock(console_lock());
    std::cout << '\r' << SERVER_CLOSED << std::endl;
    return false;
}

// Runs one call on an open control connection.
void run_call(CCall &call, const std::string &serverAddressText)
{
    SOCKET clientSock = call.control_socket();
    {
        ConsoleGuard lock(console_lock());
        std::cout << "Connection with " << serverAddressText << " Start!" << std::endl;
    }
    char clientHostName[HOST_NAME_BLOCK] = {};
    CHECK(CWSAError, ::gethostname(clientHostName, sizeof(clientHostName)) == SOCKET_ERROR);
    clientHostName[HOST_NAME_BLOCK - 1] = '\0';
    IHost::send_data(clientSock, clientHostName, HOST_NAME_BLOCK);

    ChannelSelection &selection = call.m_selection;
    if (IHost::recv_data(clientSock, reinterpret_cast<char *>(selection.data()), CHANNEL_COUNT)) {
        const ChannelSelection offer = selection;
        // A server remembered as encrypting that offers everything plain
        // may have had its marks removed on the way.
        if (!uses_call_token(offer)) CCall::warn_if_plain_peer(serverAddressText);
        // The recogniser's model loads while the user answers.
        if (selection[clientMessage]) RecognizerModel::preload();
        ask_channels(selection, serverAddressText, clientHostName);
        mark_answer(offer, selection);
        {
            ConsoleGuard lock(console_lock());
            std::cout << "Please wait..." << std::flush;
        }
        IHost::send_data(clientSock, reinterpret_cast<const char *>(selection.data()), CHANNEL_COUNT);
        // A marked answer: TLS from here, and the server's token in it.
        if (uses_call_token(selection) && !call.start_tls(serverAddressText)) return;
        // From here no key is awaited: SIGTERM and SIGHUP end the call in
        // order, as q does.
        console_watch_end_request();
        // A server that speaks the extension answers a marked answer with
        // the call's token, within the time the NEXT block has. One that
        // leaves first, or q or an orderly end meanwhile, exchanges nothing.
        if (uses_call_token(selection) && !receive_call_token(call)) selection.fill(0);
    } else {
        // A server that left before its whole offer arrived offers nothing:
        // the call ends as one in which no data is exchanged.
        selection.fill(0);
    }

    call.run(serverAddressText);
}

} // namespace

void ask_channels(ChannelSelection &selection, const std::string &serverAddressText,
                  const char *clientHostName)
{
    {
        ConsoleGuard lock(console_lock());
        std::cout << std::endl << "Please Input [Y]es or [N]o ..." << std::endl;
    }
    // Without a display no picture can be shown: both image streams are
    // declined without a question. The user is told whatever was offered.
    const bool hasDisplay = checkDisplay();
    if (!hasDisplay) selection[serverImage] = selection[clientImage] = 0;
    if (selection[serverImage]) selection[serverImage] = ask_yes_no("Receive Image   ? : ");
    if (selection[serverAudio])
        selection[serverAudio] = checkAudioDevice() && ask_yes_no("Receive Audio   ? : ");
    if (selection[serverMessage]) selection[serverMessage] = ask_yes_no("Receive Message ? : ");

    if (equal_ignoring_case(serverAddressText, clientHostName)) {
        receive_only(selection);
        return;
    }

    {
        ConsoleGuard lock(console_lock());
        std::cout << "Please wait..." << std::flush;
    }
    const AddressList clientAddrInfo = IHost::resolve(clientHostName, NULL);
    char clientHostAddress[64] = {};
    const int nameResult = ::getnameinfo(clientAddrInfo->ai_addr, clientAddrInfo->ai_addrlen, clientHostAddress, sizeof(clientHostAddress), NULL, 0, NI_NUMERICHOST);
    set_resolver_error(nameResult);
    CHECK_AS(CWSAError,
             "::getnameinfo(clientAddrInfo->ai_addr, clientAddrInfo->ai_addrlen, clientHostAddress, sizeof(clientHostAddress), NULL, 0, NI_NUMERICHOST) != 0",
             nameResult != 0);
    {
        ConsoleGuard lock(console_lock());
        std::cout << CLEAR_LINE_20 << std::flush;
    }

    if (serverAddressText == clientHostAddress) {
        receive_only(selection);
    } else {
        // Checked without a display as well, so that its own warning is told.
        const bool hasCamera = checkCamera();
        if (!hasDisplay || !hasCamera)
            selection[clientImage] = 0;
        else if (selection[clientImage])
            selection[clientImage] = ask_yes_no("Send    Image   ? : ");
        // Sound and messages from this side need the microphone as well.
        if (!checkAudioDevice() || !checkAudioCaptureDevice()) {
            selection[clientAudio] = selection[clientMessage] = 0;
        } else {
            if (selection[clientAudio]) selection[clientAudio] = ask_yes_no("Send    Audio   ? : ");
            if (selection[clientMessage])
                selection[clientMessage] = ask_yes_no("Send    Message ? : ");
        }
    }
}

void CZentaroClient::make_call()
{
    CCall::load_identity();
    CCall call(CCall::CLIENT, *this, nullptr);
    std::string serverAddressText;
    try {
        {
            ConsoleGuard lock(console_lock());
            std::cout << "Server IP Address ( or HostName ) ? : " << std::flush;
        }
        serverAddressText = console_read_word();
        call.set_address_text(serverAddressText.c_str());
        call.m_control = std::make_unique<CConnection>(open_port(CONTROL_PORT, serverAddressText.c_str(), nullptr));
        const SOCKET clientSock = call.control_socket();
        CHECK(CBoolError, clientSock == INVALID_SOCKET);
        CCall::watch_peer(clientSock);
        run_call(call, serverAddressText);
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    call.teardown();
    CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", call.close_control() == SOCKET_ERROR);
}
