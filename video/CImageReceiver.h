// The runner that receives the peer's camera: it reads the image header,
// then frames of the announced geometry, and shows them in "Recv Image".
#pragma once

#include "net/IHostRunner.h"

#include <opencv2/core.hpp>

class CMessageWindow;

class CImageReceiver : public IHostRunner {
public:
    // messageWindow: the overlay of the peer's sentences, or null.
    CImageReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port,
                   CMessageWindow *messageWindow);

    void run_stream(SOCKET clientSock) override;
    // Receives the header and makes `image` fit it; a header it cannot
    // honour is refused before anything is allocated.
    void recvImageInfo(SOCKET clientSock, cv::Mat &image);

private:
    CMessageWindow *m_messageWindow;
};
