#include "CMessageSender.h"

#include "MessageRecord.h"
#include "error/Errors.h"
#include "video/CMessageWindow.h"


CMessageSender::CMessageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                               CMessageWindow *window)
    : IHostRunner(host, hostName, state, port), m_message("Uninitialized"),
      m_recognizer(state, &m_message), m_messageWindow(window)
{
}

void CMessageSender::start()
{
    IHostRunner::start();
    m_recognizer.start();
}

void CMessageSender::stop()
{
    // The stream's thread ends even when the recogniser's stop fails.
    try {
        m_recognizer.stop();
    } catch (const IError &) {
        IHostRunner::stop();
        throw;
    }
    IHostRunner::stop();
}

bool CMessageSender::is_ready() { return m_recognizer.is_listening(); }

void CMessageSender::run_stream(CConnection &sock)
{
    wait_start();
    // The recogniser became ready while the call was starting, when its
    // prompt was not shown; show it now that the call runs.
    status_recready(nullptr, &m_recognizer);
    char record[MAXSTRLEN];
    for (;;) {
        if (!IHost::drop_received(sock)) return;
        const std::string sentence = m_message.take();
        // Without a new sentence this only lets an expired one go.
        if (m_messageWindow) m_messageWindow->showMessage(sentence.c_str());
        if (!sentence.empty()) {
            build_record(sentence, record);
            IHost::send_data(sock, record, MAXSTRLEN);
        }
        if (*m_state != CALL_RUNNING) {
            IHost::shutdown_send(sock);
            return;
        }
        // A sentence goes out as soon as it is heard.
        m_message.wait_for_sentence(std::chrono::milliseconds(POLL_MS));
    }
}
