// The frame-time statistics shared by both picture windows of a process.

#include "CCVWindow.h"
#include "CStopWatch.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr int REPORT_EVERY = 10;

struct FrameStatistics {
    std::mutex lock;  // both image runners count here
    int counter = 0;
    std::unique_ptr<CStopWatch> stopWatch;
    std::unique_ptr<CFont> font;
    double lastMean = 0;
};

FrameStatistics &statistics()
{
    static FrameStatistics stats;
    return stats;
}

} // namespace

void showMeanFrameTime(CCVLayeredWindow &window)
{
    FrameStatistics &stats = statistics();
    std::lock_guard<std::mutex> lock(stats.lock);
    if (!stats.stopWatch) stats.stopWatch = std::make_unique<CStopWatch>();
    if (++stats.counter != REPORT_EVERY) return;
    // Counting starts again even when drawing this report fails.
    stats.counter = 0;
    const double mean = stats.stopWatch->check() / REPORT_EVERY;
    stats.lastMean = mean;
    // Its picture window was closed and is not back yet: nothing to draw on.
    if (!window.getWindow()) return;
    window.clear();
    char text[64];
    std::snprintf(text, sizeof(text), "Mean Frame Time = %.1f ms", mean);
    if (!stats.font) stats.font = std::make_unique<CFont>("Noto Sans CJK JP", 15);
    window.drawText(*stats.font, text, 0, 5, 5, cv::Scalar(0, 0, 255));
}

double lastMeanFrameTime()
{
    FrameStatistics &stats = statistics();
    std::lock_guard<std::mutex> lock(stats.lock);
    return stats.lastMean;
}
