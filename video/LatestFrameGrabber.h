// Reads a camera on a thread of its own, as fast as the camera gives frames,
// and keeps only the newest. A camera keeps taking frames whether they are
// read or not; a reader that is busy between reads would otherwise get the
// frames that waited in the camera's buffers, a few frame periods old.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

class LatestFrameGrabber {
public:
    // Starts reading; the capture must outlive the grabber and is not used
    // by anyone else meanwhile.
    explicit LatestFrameGrabber(cv::VideoCapture &capture);
    // Stops reading once the read under way returns.
    ~LatestFrameGrabber();
    LatestFrameGrabber(const LatestFrameGrabber &) = delete;
    LatestFrameGrabber &operator=(const LatestFrameGrabber &) = delete;

    // The newest frame, if it came after the one taken last; false if not.
    bool takeNewer(cv::Mat &frame);

private:
    void readFrames();

    cv::VideoCapture &m_capture;
    std::mutex m_lock;
    std::condition_variable m_stopping;
    cv::Mat m_newest;
    bool m_fresh = false;
    bool m_stop = false;
    std::thread m_thread;
};
