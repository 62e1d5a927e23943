#include "LatestFrameGrabber.h"

#include "platform/thread_name.h"

#include <chrono>

namespace {

// A camera that gives an empty frame is asked again after this.
constexpr auto EMPTY_RETRY = std::chrono::milliseconds(30);

} // namespace

LatestFrameGrabber::LatestFrameGrabber(cv::VideoCapture &capture)
    : m_capture(capture), m_thread([this] { readFrames(); })
{
}

LatestFrameGrabber::~LatestFrameGrabber()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_stopping.notify_all();
    m_thread.join();
}

bool LatestFrameGrabber::takeNewer(cv::Mat &frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_fresh) return false;
    // Each frame has memory of its own, never written again: sharing it is safe.
    frame = m_newest;
    m_fresh = false;
    return true;
}

void LatestFrameGrabber::readFrames()
{
    name_this_thread("FrameGrabber");
    for (;;) {
        cv::Mat frame;
        bool got = false;
        try {
            got = m_capture.read(frame) && !frame.empty();
        } catch (const cv::Exception &) {
            // Treated as an empty frame: the sender decides when to give up.
        }
        // The capture may hand out its own buffer, which the next read fills.
        if (got) frame = frame.clone();
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_stop) return;
        if (got) {
            m_newest = frame;
            m_fresh = true;
        } else if (m_stopping.wait_for(lock, EMPTY_RETRY, [this] { return m_stop; })) {
            return;
        }
    }
}
