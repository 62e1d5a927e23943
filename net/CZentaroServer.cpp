#include "CZentaroServer.h"

#include "CCall.h"
#include "CallExtension.h"
#include "DeviceChecks.h"
#include "app/Console.h"
#include "error/Errors.h"
#include "platform/memory.h"
#include "speech/RecognizerModel.h"

#include <iostream>
#include <unistd.h>

namespace {

// Negotiates and runs one accepted call; returns when it has ended.
void serve_one_call(CServer &server, CCall &call, SOCKET serverSock)
{
    {
        ConsoleGuard lock(console_lock());
        std::cout << std::endl << "Waiting for Connection with Somebody..." << std::flush;
    }
    SOCKET &clientSock = call.m_clientSock;
    clientSock = ::accept(serverSock, NULL, NULL);
    CHECK(CWSAError, clientSock == INVALID_SOCKET);
    CCall::watch_peer(clientSock);
    server.set_call_peer(clientSock);

    // A caller that connects and says nothing must not hold up the next one.
    CHECK(CWSAError, set_receive_timeout(clientSock, CZentaroServer::NAME_TIMEOUT_MS) == SOCKET_ERROR);
    char nameBlock[HOST_NAME_BLOCK];
    if (!IHost::recv_data(clientSock, nameBlock, HOST_NAME_BLOCK)) return;
    const std::string clientHostName = host_name_from_block(nameBlock);
    {
        ConsoleGuard lock(console_lock());
        std::cout << CLEAR_LINE_40 << "Connection with " << clientHostName << " Start!" << std::endl
                  << "Please wait..." << std::flush;
    }

    ChannelSelection &selection = call.m_selection;
    selection[serverImage] = checkCamera() ? 1 : 0;
    selection[serverAudio] = selection[serverMessage] = checkAudioDevice() ? 1 : 0;
    selection[clientImage] = 1;
    selection[clientAudio] = checkAudioDevice() ? 1 : 0;
    selection[clientMessage] = 1;
    mark_offer(selection);
    const ChannelSelection offer = selection;

    IHost::send_data(clientSock, reinterpret_cast<const char *>(selection.data()), CHANNEL_COUNT);
    CHECK(CWSAError, set_receive_timeout(clientSock, CZentaroServer::ANSWER_TIMEOUT_MS) == SOCKET_ERROR);
    // A caller that leaves before its whole answer arrived accepts nothing:
    // the call ends as one in which no data is exchanged.
    if (!IHost::recv_data(clientSock, reinterpret_cast<char *>(selection.data()), CHANNEL_COUNT))
        selection.fill(0);
    // Serving a stream we did not offer (no camera, no audio device) can
    // only fail; the caller asked for something it was never offered.
    CHECK(CBoolError, !answer_fits_offer(offer, selection));
    // A caller that took a stream with the extension gets the call's token,
    // which opens its stream connections; a plain caller never sees it.
    if (uses_call_token(selection)) {
        call.m_callToken = make_call_token();
        IHost::send_data(clientSock, call.m_callToken.data(), CALL_TOKEN_BYTES);
    }

    call.m_state = CALL_STARTING;
    call.start_runners();
    call.next_exchange();
    call.write_table("Send   Send   Send   Recv   Recv   Recv");
    if (call.nothing_exchanged()) {
        ConsoleGuard lock(console_lock());
        std::cout << "ERROR : No Data Exchanged" << std::endl;
        return;
    }
    set_running_if_starting(call.m_state);
    call.monitor();
    ConsoleGuard lock(console_lock());
    std::cout << CLEAR_LINE_18 << std::endl
              << "Connection with " << clientHostName << " Complete!" << std::endl;
}

} // namespace

void CZentaroServer::serve_calls()
{
    char serverHostName[64] = {};
    sockaddr serverAddr{};
    SOCKET serverSock = INVALID_SOCKET;
    // Serving call after call, the server's memory stays what it was.
    map_large_blocks_apart();
    // The first caller does not wait for the recogniser's model.
    RecognizerModel::preload();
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
        for (;;) {
            CCall call(CCall::SERVER, *this, serverHostName);
            try {
                serve_one_call(*this, call, serverSock);
            } catch (const IError &error) {
                REPORT_ERROR(error);
            }
            call.teardown();
            if (call.m_clientSock != INVALID_SOCKET)
                CHECK(CWSAError, ::closesocket(call.m_clientSock) == SOCKET_ERROR);
            // What the call freed (its recogniser's model above all) is not
            // kept while the server waits.
            release_free_memory();
        }
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    if (serverSock != INVALID_SOCKET) CHECK(CWSAError, ::closesocket(serverSock) == SOCKET_ERROR);
}
