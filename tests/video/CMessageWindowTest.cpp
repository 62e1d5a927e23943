#include "OverlayFixture.h"

#include "video/CMessageWindow.h"
#include "video/CStopWatch.h"

#include <chrono>
#include <thread>

namespace {

void sleep_until_ms(const CStopWatch &since, double ms)
{
    while (since.finish() < ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class CMessageWindowTest : public OverlayFixture {
protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        attach(m_overlay);
    }
    void TearDown() override
    {
        m_window->removeWindow(&m_overlay);
        OverlayFixture::TearDown();
    }
    cv::Rect shown() { return ink_of(m_overlay.getImage()).box; }

    CMessageWindow m_overlay;
};

TEST_F(CMessageWindowTest, SentenceIsShownCentredNearTheBottomForThreeSeconds)
{
    m_overlay.showMessage("");
    EXPECT_TRUE(shown().empty()) << "an empty text while nothing is shown draws nothing";

    CStopWatch since;
    m_overlay.showMessage("Hello there");
    const cv::Mat surface = m_overlay.getImage();
    const Ink ink = ink_of(surface);
    ASSERT_FALSE(ink.box.empty());
    EXPECT_EQ(ink.colours, std::vector<cv::Vec3b>{cv::Vec3b(0, 0, 255)});
    EXPECT_LE(ink.box.y + ink.box.height, 470);
    EXPECT_GT(ink.box.y, 470 - 60);
    EXPECT_NEAR(ink.box.x + ink.box.width / 2.0, 320, 4);

    sleep_until_ms(since, 2500);
    const double before = since.finish();
    m_overlay.showMessage("");
    // A machine too slow to look before the three seconds are over cannot
    // tell; the test then says so as skipped instead of passing.
    const bool checked = before < CMessageWindow::SHOW_MS - 100;
    if (checked) {
        EXPECT_FALSE(shown().empty()) << "gone after " << before << " ms";
    }

    sleep_until_ms(since, 3100);
    m_overlay.showMessage("");
    EXPECT_TRUE(shown().empty());
    if (!checked) GTEST_SKIP() << "still-shown check not made: first look after " << before << " ms";
}

TEST_F(CMessageWindowTest, NextSentenceReplacesTheOldOneAndStartsItsOwnThreeSeconds)
{
    m_overlay.showMessage("WWWWWWWWWWWW");
    const cv::Rect wide = shown();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));

    CStopWatch since;
    m_overlay.showMessage("i");
    const cv::Rect narrow = shown();
    ASSERT_FALSE(narrow.empty());
    EXPECT_LT(narrow.width * 4, wide.width) << "the old sentence is still there";

    // 3.5 s after the first sentence, 1.5 s after the second: still shown.
    sleep_until_ms(since, 1500);
    const double before = since.finish();
    m_overlay.showMessage("");
    const bool checked = before < CMessageWindow::SHOW_MS - 100;
    if (checked) {
        EXPECT_EQ(shown(), narrow);
    }
    sleep_until_ms(since, 3100);
    m_overlay.showMessage("");
    EXPECT_TRUE(shown().empty());
    if (!checked) GTEST_SKIP() << "still-shown check not made: first look after " << before << " ms";
}

// The message runners call showMessage whether or not the picture is shown:
// before the image runner has placed the overlay, and after it has taken it
// away at the end of the call.
TEST_F(CMessageWindowTest, WithoutAWindowNothingIsDrawnAndNothingFails)
{
    CMessageWindow unplaced;
    EXPECT_NO_THROW(unplaced.showMessage("before the picture"));
    EXPECT_NO_THROW(unplaced.showMessage(""));

    m_overlay.showMessage("shown");
    m_window->removeWindow(&m_overlay);
    EXPECT_NO_THROW(m_overlay.showMessage(""));
    EXPECT_NO_THROW(m_overlay.showMessage("after the picture"));
    attach(m_overlay);
    m_overlay.showMessage("");
    EXPECT_TRUE(shown().empty());
}

} // namespace
