#include "LatestFrameGrabber.h"

#include "platform/thread_name.h"

#include <chrono>

namespace {

// A camera that gives an empty frame is asked again after this.
constexpr auto EMPTY_RETRY = std::chrono::milliseconds(30);

// Whether `frame` alone holds its buffer. Read with acquire, so that what
// a reader did with the buffer before it let go comes before any new write.
bool unshared(const cv::Mat &frame)
{
    return frame.u && __atomic_load_n(&frame.u->refcount, __ATOMIC_ACQUIRE) == 1;
}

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
    // The grabber writes a buffer again only once no reader holds it.
    frame = m_newest;
    m_fresh = false;
    return true;
}

void LatestFrameGrabber::readFrames()
{
    name_this_thread("FrameGrabber");
    // The same buffers frame after frame: a new one for each frame would be
    // taken from the heap and, as often as not, faulted in and zeroed again.
    cv::Mat captured;
    cv::Mat frame;
    for (;;) {
        bool got = false;
        try {
            got = m_capture.read(captured) && !captured.empty();
        } catch (const cv::Exception &) {
            // Treated as an empty frame: the sender decides when to give up.
        }
        // The capture may hand out its own buffer, which the next read
        // fills: the reader gets a copy, in a buffer that no reader holds
        // any more (only m_newest is handed out, so once unshared it stays so).
        if (got) {
            if (!unshared(frame)) frame.release();
            captured.copyTo(frame);
        }
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_stop) return;
        if (got) {
            std::swap(m_newest, frame);
            m_fresh = true;
        } else if (m_stopping.wait_for(lock, EMPTY_RETRY, [this] { return m_stop; })) {
            return;
        }
    }
}
