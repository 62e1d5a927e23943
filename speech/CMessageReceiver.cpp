#include "CMessageReceiver.h"

#include "MessageRecord.h"
#include "console/Console.h"
#include "error/Errors.h"
#include "video/CMessageWindow.h"

#include <cstring>
#include <iostream>

CMessageReceiver::CMessageReceiver(IHost *host, const char *hostName, CallState *state,
                                   uint16_t port, CMessageWindow *window)
    : IHostRunner(host, hostName, state, port), m_messageWindow(window)
{
}

void CMessageReceiver::run_stream(CConnection &sock)
{
    wait_start();
    char recvMsg[MAXSTRLEN];
    for (;;) {
        std::memset(recvMsg, 0, sizeof(recvMsg));
        std::string text;
        // A record is shown as soon as it arrives.
        if (IHost::wait_readable(sock, POLL_MS)) {
            // A record cut short by the peer's end is dropped.
            if (!IHost::recv_data(sock, recvMsg, MAXSTRLEN)) return;
            CHECK_AS(CBoolError, "::strnlen(recvMsg, MAXSTRLEN) == MAXSTRLEN", !record_text(recvMsg, text));
            ConsoleGuard lock(console_lock());
            std::cout << CLEAR_LINE_30 << "==> : " << text << std::endl;
        }
        // Without a new record this only lets an expired sentence go.
        if (m_messageWindow) m_messageWindow->showMessage(text.c_str());
        // The end of the call: read on until the peer's sender has ended too.
        if (*m_state != CALL_RUNNING) half_close_once(sock);
    }
}
