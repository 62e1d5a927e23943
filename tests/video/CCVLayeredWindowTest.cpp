#include "OverlayFixture.h"

#include "error/IError.h"

namespace {

class CCVLayeredWindowTest : public OverlayFixture {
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

    // The ink box of a text drawn alone on a cleared surface.
    cv::Rect drawn(const CFont &font, const char *text, int flags, int x, int y)
    {
        m_overlay.clear();
        m_overlay.drawText(font, text, flags, x, y, cv::Scalar(0, 0, 255));
        return ink_of(m_overlay.getImage()).box;
    }

    CCVLayeredWindow m_overlay;
};

TEST_F(CCVLayeredWindowTest, FirstShowGivesTheSurfaceTheImageSizeCleared)
{
    EXPECT_EQ(m_overlay.getImageWidth(), 640);
    EXPECT_EQ(m_overlay.getImageHeight(), 480);
    EXPECT_TRUE(ink_of(m_overlay.getImage()).box.empty());
}

// Each alignment bit moves the text by its measured extent, with halves
// truncated. The extent is read off the surface: right alignment moves the
// text by exactly its width, bottom alignment by exactly its height.
TEST_F(CCVLayeredWindowTest, AlignmentBitsMoveTheTextByItsExtent)
{
    const CFont small("Noto Sans CJK JP", 15);
    const CFont bold("Noto Sans CJK JP:bold", 30);
    struct Case {
        const CFont &font;
        const char *text;
    };
    const Case cases[] = {{small, "Mean Frame Time = 33.3 ms"}, {bold, "A"}, {bold, "AB"}, {bold, "Wi"}};
    bool sawOddWidth = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const cv::Rect none = drawn(c.font, c.text, 0, 320, 240);
        ASSERT_FALSE(none.empty());
        const int width = none.x - drawn(c.font, c.text, CCVLayeredWindow::RIGHT, 320, 240).x;
        const int height = none.y - drawn(c.font, c.text, CCVLayeredWindow::BOTTOM, 320, 240).y;
        ASSERT_GE(width, none.width);    // the measured cell holds the ink
        ASSERT_GE(height, none.height);
        sawOddWidth |= width % 2 == 1;

        const struct {
            int flags, dx, dy;
        } shifts[] = {
            {CCVLayeredWindow::CENTER_X, -(width / 2), 0},
            {CCVLayeredWindow::CENTER_Y, 0, -(height / 2)},
            {CCVLayeredWindow::CENTER_X | CCVLayeredWindow::BOTTOM, -(width / 2), -height},
            {CCVLayeredWindow::RIGHT | CCVLayeredWindow::CENTER_Y, -width, -(height / 2)},
        };
        for (const auto &shift : shifts) {
            const cv::Rect box = drawn(c.font, c.text, shift.flags, 320, 240);
            EXPECT_EQ(box.x - none.x, shift.dx) << "flags " << shift.flags;
            EXPECT_EQ(box.y - none.y, shift.dy) << "flags " << shift.flags;
            EXPECT_EQ(box.size(), none.size());
        }

        // With no bits the cell's top-left corner is the point: the ink
        // starts at or just after it and stays inside the cell.
        const cv::Rect corner = drawn(c.font, c.text, 0, 5, 5);
        EXPECT_GE(corner.x, 5);
        EXPECT_GE(corner.y, 5);
        EXPECT_LE(corner.x + corner.width, 5 + width);
        EXPECT_LE(corner.y + corner.height, 5 + height);
        // Centred at (320, 470) with the bottom edge there: the message place.
        const cv::Rect message = drawn(c.font, c.text, 9, 320, 470);
        EXPECT_LE(message.y + message.height, 470);
        EXPECT_GE(message.y, 470 - height);
        EXPECT_GE(message.x, 320 - width / 2);
        EXPECT_LE(message.x + message.width, 320 - width / 2 + width);
    }
    EXPECT_TRUE(sawOddWidth) << "no case checks the truncated half of an odd width";
}

TEST_F(CCVLayeredWindowTest, TextHasExactlyItsColourWithChannelsTruncatedModulo256)
{
    const CFont font("Noto Sans CJK JP:bold", 30);
    const struct {
        cv::Scalar color;  // blue, green, red
        cv::Vec3b expected;
    } cases[] = {
        {cv::Scalar(0, 0, 255), {0, 0, 255}},
        {cv::Scalar(0, 0, 256.7), {0, 0, 0}},
        {cv::Scalar(10.9, 200.2, 255.99), {10, 200, 255}},
        {cv::Scalar(-1, 0, 513), {255, 0, 1}},
    };
    for (const auto &c : cases) {
        m_overlay.clear();
        m_overlay.drawText(font, "Mix", 0, 10, 10, c.color);
        const Ink ink = ink_of(m_overlay.getImage());
        ASSERT_EQ(ink.colours.size(), 1u) << "antialiased edges would add colours";
        EXPECT_EQ(ink.colours[0], c.expected) << c.color;
    }
}

TEST_F(CCVLayeredWindowTest, PiecesThatAreNotUtf8AreDrawnAsQuestionMarks)
{
    const CFont font("Noto Sans CJK JP:bold", 30);
    m_overlay.drawText(font, "ab?cd?", 0, 100, 100, cv::Scalar(0, 0, 255));
    const cv::Mat expected = m_overlay.getImage().clone();
    // A lone byte, and a character cut short at the end (as a text cut at a
    // fixed length may be): the rest of the text is still drawn.
    const char *cases[] = {"ab\xff" "cd\xe3\x81", "ab\xe3\x81" "cd\xff"};
    for (const char *text : cases) {
        m_overlay.clear();
        m_overlay.drawText(font, text, 0, 100, 100, cv::Scalar(0, 0, 255));
        EXPECT_EQ(cv::countNonZero(m_overlay.getImage().reshape(1) != expected.reshape(1)), 0);
    }
}

TEST_F(CCVLayeredWindowTest, TextCellHidesWhatWasDrawnUnderIt)
{
    const CFont font("Noto Sans CJK JP:bold", 30);
    m_overlay.drawText(font, "MMMMMMMM", 0, 100, 100, cv::Scalar(0, 0, 255));
    // Half the text again, over the first: inside its cell (painted in the
    // key colour) the old glyphs are gone, to the right of it they stay.
    m_overlay.drawText(font, "MMMM", 0, 100, 100, cv::Scalar(0, 255, 0));
    const cv::Mat surface = m_overlay.getImage();
    int leftmostRed = surface.cols;
    int rightmostGreen = -1;
    for (int y = 0; y < surface.rows; ++y) {
        for (int x = 0; x < surface.cols; ++x) {
            const cv::Vec3b pixel = surface.at<cv::Vec3b>(y, x);
            if (pixel == cv::Vec3b(0, 0, 255)) leftmostRed = std::min(leftmostRed, x);
            if (pixel == cv::Vec3b(0, 255, 0)) rightmostGreen = std::max(rightmostGreen, x);
        }
    }
    ASSERT_GE(rightmostGreen, 0);
    ASSERT_LT(leftmostRed, surface.cols);
    EXPECT_GT(leftmostRed, rightmostGreen);
    m_overlay.clear();
    EXPECT_TRUE(ink_of(m_overlay.getImage()).box.empty());
}

TEST_F(CCVLayeredWindowTest, DrawingWithoutAWindowFailsAndDestroyTwiceIsHarmless)
{
    const CFont font("Noto Sans CJK JP", 15);
    m_window->removeWindow(&m_overlay);
    m_overlay.destroy();
    EXPECT_THROW(m_overlay.drawText(font, "x", 0, 0, 0, cv::Scalar(0, 0, 255)), IError);
    EXPECT_THROW(m_overlay.clear(), IError);
    EXPECT_EQ(m_overlay.getWindow(), 0u);
    // Re-created over the window, the overlay works again.
    attach(m_overlay);
    m_overlay.drawText(font, "x", 0, 0, 0, cv::Scalar(0, 0, 255));
    EXPECT_FALSE(ink_of(m_overlay.getImage()).box.empty());
}

} // namespace
