// The runner that sends this side's camera: it opens the first camera,
// announces the frame geometry once and then captures, sends and shows
// frames in "Send Image" until the stream ends.
#pragma once

#include "ImageInfo.h"
#include "net/IHostRunner.h"

#include <opencv2/videoio.hpp>

class CMessageWindow;

class CImageSender : public IHostRunner {
public:
    // Opens camera 0; fails when it cannot. messageWindow: the overlay of
    // this side's sentences, or null.
    CImageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                 CMessageWindow *messageWindow);

    void run_stream(SOCKET clientSock) override;
    // Captures one frame and sends the header for it (not the frame); false
    // when the call stopped before the camera gave a frame.
    bool sendImageInfo(SOCKET clientSock, ImageInfo &imageInfo);

private:
    // Reads frames until one is not empty; false when the call stops first.
    bool readFrame(cv::Mat &image);

    cv::VideoCapture m_cap;
    CMessageWindow *m_messageWindow;
};
