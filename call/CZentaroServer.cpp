#include "CZentaroServer.h"

#include "CCall.h"
#include "net/CBorrowedConnection.h"
#include "net/CallExtension.h"
#include "DeviceChecks.h"
#include "console/Console.h"
#include "error/Errors.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "speech/RecognizerModel.h"

#include <chrono>
#include <iostream>
#include <unistd.h>

namespace {

std::chrono::steady_clock::time_point deadline_in(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Negotiates and runs one accepted call; returns when it has ended.
void serve_one_call(CCall &call, SOCKET serverSock)
{
    {
        ConsoleGuard lock(console_lock());
        std::cout << std::endl << "Waiting for Connection with Somebody..." << std::flush;
    }
    // Polled, so that an orderly end of the program ends the wait at once.
    CBorrowedConnection listener(serverSock);
    if (!CCall::await_peer(listener)) return;
    call.m_control = std::make_unique<CConnection>(CSocket(::accept(serverSock, NULL, NULL)));
    CConnection &clientSock = *call.m_control;
    CHECK_AS(CWSAError, "clientSock == INVALID_SOCKET", clientSock.socket() == INVALID_SOCKET);
    CCall::watch_peer(clientSock.socket());
    call.m_admission.set_call_peer(clientSock.socket());

    // A caller that says nothing, or says it a byte at a time, must not hold
    // up the next one: each block has a deadline of its own.
    char nameBlock[HOST_NAME_BLOCK];
    const auto nameDeadline = deadline_in(CZentaroServer::NAME_TIMEOUT_MS);
    if (!CCall::await_peer(clientSock, nameDeadline)) return;
    if (!IHost::recv_data_by(clientSock, nameBlock, HOST_NAME_BLOCK, nameDeadline)) return;
    const std::string clientHostName = host_name_from_block(nameBlock);
    {
        ConsoleGuard lock(console_lock());
        std::cout << CLEAR_LINE_40 << "Connection with " << clientHostName << " Start!" << std::endl
                  << "Please wait..." << std::flush;
    }

    ChannelSelection &selection = call.m_selection;
    // Without a display no picture can be shown: no image stream either way.
    // The camera is checked all the same, so that its own warning is told.
    const bool hasDisplay = checkDisplay();
    const bool hasCamera = checkCamera();
    selection[serverImage] = hasDisplay && hasCamera ? 1 : 0;
    // Sound and messages from this side need the microphone as well.
    selection[serverAudio] = selection[serverMessage] = checkAudioDevice() && checkAudioCaptureDevice() ? 1 : 0;
    selection[clientImage] = hasDisplay ? 1 : 0;
    selection[clientAudio] = checkAudioDevice() ? 1 : 0;
    selection[clientMessage] = 1;
    mark_offer(selection);
    const ChannelSelection offer = selection;

    IHost::send_data(clientSock, reinterpret_cast<const char *>(selection.data()), CHANNEL_COUNT);
    const auto answerDeadline = deadline_in(CZentaroServer::ANSWER_TIMEOUT_MS);
    if (!CCall::await_peer(clientSock, answerDeadline)) return;
    // A caller that leaves before its whole answer arrived accepts nothing:
    // the call ends as one in which no data is exchanged.
    if (!IHost::recv_data_by(clientSock, reinterpret_cast<char *>(selection.data()), CHANNEL_COUNT,
                             answerDeadline))
        selection.fill(0);
    // Serving a stream we did not offer (no camera, no audio device) can
    // only fail; the caller asked for something it was never offered.
    CHECK(CBoolError, !answer_fits_offer(offer, selection));
    // A caller that took a stream with the extension talks TLS from here
    // and gets the call's token in it, which opens its stream connections;
    // a plain caller never sees either.
    if (uses_call_token(selection)) {
        if (!call.start_tls(clientHostName)) return;
        call.m_admission.set_call_token(make_call_token());
        IHost::send_data(*call.m_control, call.m_admission.call_token().data(), CALL_TOKEN_BYTES);
    } else {
        CCall::warn_if_plain_peer(clientHostName);
    }

    call.run(clientHostName);
}

} // namespace

void CZentaroServer::serve_calls()
{
    char serverHostName[64] = {};
    sockaddr serverAddr{};
    CSocket serverSock;
    // The first caller does not wait for the recogniser's model.
    RecognizerModel::preload();
    CCall::load_identity();
    try {
        CHECK(CWSAError, ::gethostname(serverHostName, sizeof(serverHostName)) == SOCKET_ERROR);
        serverHostName[sizeof(serverHostName) - 1] = '\0';
        {
            ConsoleGuard lock(console_lock());
            std::cout << "  HostName : " << serverHostName << std::endl;
        }
        serverSock = open_port(CONTROL_PORT, serverHostName, &serverAddr);
        CHECK(CBoolError, serverSock == INVALID_SOCKET);
        const int nameResult = ::getnameinfo(&serverAddr, sizeof(serverAddr), serverHostName, sizeof(serverHostName), NULL, 0, NI_NUMERICHOST);
        set_resolver_error(nameResult);
        CHECK_AS(CWSAError,
                 "::getnameinfo(&serverAddr, sizeof(serverAddr), serverHostName, sizeof(serverHostName), NULL, 0, NI_NUMERICHOST) != 0",
                 nameResult != 0);
        {
            ConsoleGuard lock(console_lock());
            std::cout << "IP Address : " << serverHostName << std::endl;
        }
        // SIGTERM and SIGHUP end the call in order (as q does), or the
        // wait for a caller at once, and the server returns.
        console_watch_end_request();
        while (!console_end_requested()) {
            CCall call(CCall::SERVER, *this, serverHostName);
            try {
                serve_one_call(call, serverSock);
            } catch (const IError &error) {
                REPORT_ERROR(error);
            }
            call.teardown();
            CHECK_AS(CWSAError, "::closesocket(clientSock) == SOCKET_ERROR", call.close_control() == SOCKET_ERROR);
            // What the call freed (its recogniser's model above all) is not
            // kept while the server waits.
            release_free_memory();
        }
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    CHECK_AS(CWSAError, "::closesocket(serverSock) == SOCKET_ERROR", serverSock.close() == SOCKET_ERROR);
}
