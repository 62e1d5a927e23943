#include "CCVWindow.h"

#include "error/Errors.h"
#include "platform/main_loop.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// HighGUI's first window sets up its link to the windowing loop; two
// runners creating their windows at once must not both do that.
std::mutex &named_window_lock()
{
    static std::mutex lock;
    return lock;
}

// The frame of a new window appears on the display a moment after it was made.
constexpr int FIND_TRIES = 100;
constexpr int FIND_POLL_MS = 30;

} // namespace

CCVWindow::CCVWindow(const std::string &name) : m_name(name)
{
    // Without a display HighGUI would abort the process.
    CHECK(CBoolError, !gui_loop_running());
    std::lock_guard<std::mutex> lock(named_window_lock());
    cv::namedWindow(m_name, 0);
}

CCVWindow::~CCVWindow()
{
    try {
        unhook();
    } catch (const IError &) {
        // Leaving anyway; the overlays and the watch are released regardless.
    }
    m_windows.clear();
    m_frame.reset();
    try {
        cv::destroyWindow(m_name);
    } catch (const cv::Exception &) {
        // Nothing left to release when HighGUI no longer knows the window.
    }
}

unsigned long CCVWindow::getHandle()
{
    m_frame = std::make_unique<FrameWindow>();
    CHECK(CBoolError, !m_frame->is_connected());
    for (int tries = 0; !m_frame->find(m_name) && tries < FIND_TRIES; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(FIND_POLL_MS));
    const unsigned long hWndCV = m_frame->id();
    CHECK(CBoolError, !hWndCV);
    return hWndCV;
}

void CCVWindow::hook()
{
    unhook();
    getHandle();
    CHECK(CBoolError, !m_frame->watch());
    CHECK(CBoolError, !pictureRect(m_picture));
}

void CCVWindow::unhook()
{
    while (!m_windows.empty()) {
        CCVLayeredWindow *window = m_windows.front();
        m_windows.erase(m_windows.begin());
        window->destroy();
    }
    m_frame.reset();
    m_lost = false;
}

bool CCVWindow::pictureRect(OverlayRect &picture)
{
    cv::Rect screen;
    try {
        screen = cv::getWindowImageRect(m_name);
    } catch (const cv::Exception &) {
        return false;
    }
    int x = 0;
    int y = 0;
    if (!m_frame->origin(x, y)) return false;
    // An overlay window needs at least one pixel.
    picture = {screen.x - x, screen.y - y, std::max(screen.width, 1), std::max(screen.height, 1)};
    return true;
}

void CCVWindow::addWindow(CCVLayeredWindow *window)
{
    CHECK(CBoolError, !m_frame);
    window->create(m_frame->id(), m_picture);
    m_frame->watch_child(window->getWindow());
    m_windows.push_back(window);
}

void CCVWindow::removeWindow(CCVLayeredWindow *window)
{
    const auto count = std::count(m_windows.begin(), m_windows.end(), window);
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    for (auto i = 0; i < count; ++i) window->destroy();
}

void CCVWindow::show(const cv::Mat &image)
{
    // HighGUI refuses some valid matrices (five channels, say) by throwing;
    // a frame it cannot show ends the stream like any other failure.
    bool shown = true;
    try {
        cv::imshow(m_name, image);
    } catch (const cv::Exception &) {
        shown = false;
    }
    CHECK(CBoolError, !shown);
    track();
    if (m_lost) return;
    const int width = image.cols;
    const int height = image.rows;
    for (CCVLayeredWindow *window : m_windows) {
        if (window->getImageWidth() != width || window->getImageHeight() != height)
            window->resizeImage(width, height);
    }
}

void CCVWindow::track()
{
    if (!m_frame) return;
    const FrameWindow::Changes changes = m_frame->drain();
    OverlayRect picture{};
    if (!m_lost && (changes.destroyed || !pictureRect(picture))) lose();
    if (m_lost) {
        regain();
        return;
    }
    if (picture != m_picture) {
        m_picture = picture;
        for (CCVLayeredWindow *window : m_windows) {
            window->place(picture);
            window->update();
        }
    } else if (changes.exposed) {
        for (CCVLayeredWindow *window : m_windows) window->update();
    }
}

void CCVWindow::lose()
{
    // The overlays went with the frame (they were its children).
    for (CCVLayeredWindow *window : m_windows) window->destroy();
    m_lost = true;
}

void CCVWindow::regain()
{
    if (!m_frame->find(m_name) || !m_frame->watch() || !pictureRect(m_picture)) return;
    for (CCVLayeredWindow *window : m_windows) {
        window->create(m_frame->id(), m_picture);
        m_frame->watch_child(window->getWindow());
    }
    m_lost = false;
}
