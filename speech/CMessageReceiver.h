// Receives the peer's sentences, writes each to the console and shows it
// over the peer's picture.
#pragma once

#include "net/IHostRunner.h"

class CMessageWindow;

class CMessageReceiver : public IHostRunner {
public:
    // window: the overlay of the peer's picture, or null; not owned.
    CMessageReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port,
                     CMessageWindow *window);

    void run_stream(CConnection &sock) override;

    CMessageWindow *m_messageWindow;
};
