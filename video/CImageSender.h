// The runner that sends this side's camera: it opens the first camera,
// announces the frame geometry once and then captures, sends and shows
// frames in "Send Image" until the stream ends.
#pragma once

#include "CBitRateControl.h"
#include "CVideoEncoder.h"
#include "ImageInfo.h"
#include "net/IHostRunner.h"

#include <opencv2/videoio.hpp>

#include <chrono>
#include <memory>
#include <vector>

class CMessageWindow;

class CImageSender : public IHostRunner {
public:
    // Opens camera 0; fails when it cannot. messageWindow: the overlay of
    // this side's sentences, or null.
    CImageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                 CMessageWindow *messageWindow);

    void run_stream(CConnection &clientSock) override;
    // Captures one frame and sends the header for it (not the frame); false
    // when the call stopped before the camera gave a frame.
    bool sendImageInfo(CConnection &clientSock, ImageInfo &imageInfo);
    // Compressed pictures (what two Zentaro++ peers agree on) instead of
    // raw frames; set before the runner starts.
    void set_compressed(bool compressed) { m_compressed = compressed; }

private:
    // Reads frames until one is not empty; false when the call stops first.
    bool readFrame(cv::Mat &image);
    // Sends the frame only when the link has taken the previous one, so
    // that pictures never wait in a queue; false when it was dropped.
    bool sendFrame(CConnection &clientSock, const cv::Mat &image);

    cv::VideoCapture m_cap;
    CMessageWindow *m_messageWindow;
    bool m_compressed = false;
    std::unique_ptr<CVideoEncoder> m_encoder;
    CBitRateControl m_bitRate;
    std::vector<char> m_packet;
    // What the link held unsent at the last frame, and when it last took
    // some of it.
    int m_lastUnsent = 0;
    std::chrono::steady_clock::time_point m_lastTaken = std::chrono::steady_clock::now();
};
