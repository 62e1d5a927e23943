// Sends the local speaker's recognised sentences to the peer, one message
// record each, and shows them over the local picture. Contains the
// recogniser, which it starts after and stops before its own thread.
#pragma once

#include "CMessageText.h"
#include "CRecognizer.h"
#include "net/IHostRunner.h"

class CMessageWindow;

class CMessageSender : public IHostRunner {
public:
    // window: the overlay of the local picture, or null; not owned.
    CMessageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                   CMessageWindow *window);

    void start() override;
    void stop() override;
    void run_stream(CConnection &sock) override;
    // Ready once the recogniser listens; a sentence it hears before the
    // call runs waits in the text and goes first once it does.
    bool is_ready() override;

    // Declared before the recogniser, which uses it until its thread ends.
    CMessageText m_message;
    CRecognizer m_recognizer;
    CMessageWindow *m_messageWindow;
};
