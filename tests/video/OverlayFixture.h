// A picture window showing a 640 x 480 frame, for drawing on overlays over
// it, and the inspection of what an overlay's surface holds.
#pragma once

#include "video/CCVLayeredWindow.h"
#include "video/CCVWindow.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>

// The smallest rectangle around the pixels that are not the key colour
// (empty when there are none), and the distinct colours of those pixels.
struct Ink {
    cv::Rect box;
    std::vector<cv::Vec3b> colours;
};

inline Ink ink_of(const cv::Mat &surface)
{
    Ink ink;
    const cv::Vec3b key(1, 1, 1);
    int left = surface.cols, top = surface.rows, right = -1, bottom = -1;
    for (int y = 0; y < surface.rows; ++y) {
        for (int x = 0; x < surface.cols; ++x) {
            const cv::Vec3b pixel = surface.at<cv::Vec3b>(y, x);
            if (pixel == key) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (std::find(ink.colours.begin(), ink.colours.end(), pixel) == ink.colours.end())
                ink.colours.push_back(pixel);
        }
    }
    if (right >= 0) ink.box = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    return ink;
}

class OverlayFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<CCVWindow>("Overlay Test");
        m_window->hook();
    }
    void TearDown() override { m_window.reset(); }

    // Tracks the overlay over the window and gives it a 640 x 480 surface.
    void attach(CCVLayeredWindow &overlay)
    {
        m_window->addWindow(&overlay);
        m_window->show(cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)));
    }

    std::unique_ptr<CCVWindow> m_window;
};
