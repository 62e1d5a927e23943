// The runner that receives the peer's camera: it reads the image header,
// then frames of the announced geometry, and shows them in "Recv Image".
#pragma once

#include "net/IHostRunner.h"

#include <opencv2/core.hpp>

class CCVLayeredWindow;
class CCVWindow;
class CMessageWindow;

class CImageReceiver : public IHostRunner {
public:
    // messageWindow: the overlay of the peer's sentences, or null.
    CImageReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port,
                   CMessageWindow *messageWindow);

    void run_stream(CConnection &clientSock) override;
    // Receives the header and makes `image` fit it; a header it cannot
    // honour is refused before anything is allocated.
    void recvImageInfo(CConnection &clientSock, cv::Mat &image);
    // A compressed stream (what two Zentaro++ peers agree on) instead of
    // raw frames; set before the runner starts.
    void set_compressed(bool compressed) { m_compressed = compressed; }

private:
    void receiveRaw(CConnection &clientSock, cv::Mat &image, CCVWindow &window, CCVLayeredWindow &statistics);
    void receiveCompressed(CConnection &clientSock, cv::Mat &image, CCVWindow &window, CCVLayeredWindow &statistics);
    // Shows the picture and reads the key; true once this side wants the
    // stream to end (the call stops, or q in the window).
    bool showAndAskToEnd(CConnection &clientSock, const cv::Mat &image, CCVWindow &window, CCVLayeredWindow &statistics);

    CMessageWindow *m_messageWindow;
    bool m_compressed = false;
};
