#include "OverlayFixture.h"
#include "WindowCloser.h"

#include "video/CCVWindow.h"

#include <chrono>
#include <thread>

namespace {

using CCVWindowTest = OverlayFixture;

void show_frames(CCVWindow &window, CCVLayeredWindow &statistics, int frames)
{
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    for (int i = 0; i < frames; ++i) {
        window.show(frame);
        showMeanFrameTime(statistics);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// A user closes a picture window with its close button: the next frame opens
// it again, and the overlays come back over it, still drawn on.
TEST_F(CCVWindowTest, ClosedWindowComesBackWithItsOverlays)
{
    CCVLayeredWindow statistics;
    attach(statistics);
    show_frames(*m_window, statistics, 12);
    const unsigned long before = statistics.getWindow();
    ASSERT_NE(before, 0u);

    ASSERT_TRUE(close_window("Overlay Test"));
    show_frames(*m_window, statistics, 40);
    EXPECT_NE(statistics.getWindow(), 0u);
    EXPECT_NE(statistics.getWindow(), before);
    EXPECT_EQ(statistics.getImageWidth(), 640);
    EXPECT_FALSE(ink_of(statistics.getImage()).box.empty()) << "no statistics drawn since";
    m_window->removeWindow(&statistics);
}

// Tracked overlays: adding one twice gives two entries, removing it takes
// both and leaves it without a window; hooking again drops every overlay.
TEST_F(CCVWindowTest, OverlayListFollowsAddRemoveAndHook)
{
    CCVLayeredWindow first, second;
    attach(first);
    m_window->addWindow(&first);
    m_window->addWindow(&second);
    m_window->removeWindow(&first);
    EXPECT_EQ(first.getWindow(), 0u);
    EXPECT_NE(second.getWindow(), 0u);
    // Only the second is left to be given a surface by the next frame.
    m_window->show(cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 0)));
    EXPECT_EQ(second.getImageWidth(), 320);
    m_window->hook();
    EXPECT_EQ(second.getWindow(), 0u);
}

} // namespace
