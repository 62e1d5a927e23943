#include "video/CStopWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Sleeps are lower bounds only; the upper bounds leave room for slow machines.
constexpr double SLACK_MS = 150;

TEST(CStopWatch, LapAndTotalReadingsAreIndependent)
{
    CStopWatch watch;
    sleep_ms(100);
    const double firstLap = watch.check();
    EXPECT_GE(firstLap, 100);
    EXPECT_LT(firstLap, 100 + SLACK_MS);
    EXPECT_LT(watch.check(), 5);  // two checks in a row: about nothing between

    sleep_ms(50);
    const double total = watch.finish();
    EXPECT_GE(total, firstLap + 50);  // finish() still counts from the start
    EXPECT_EQ(total, static_cast<int>(total)) << "whole milliseconds at 1000 ticks a second";
    EXPECT_GE(watch.check(), 50);     // and finish() did not move the lap mark
}

TEST(CStopWatch, RestartMeasuresBothReadingsFromTheRestart)
{
    CStopWatch watch;
    sleep_ms(120);
    watch.restart();
    sleep_ms(30);
    const double total = watch.finish();
    const double lap = watch.check();
    EXPECT_GE(total, 30);
    EXPECT_LT(total, 30 + SLACK_MS);
    EXPECT_GE(lap, 30);
    EXPECT_LT(lap, 30 + SLACK_MS);
}

} // namespace
