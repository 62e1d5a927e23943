#include "video/CStopWatch.h"

#include "platform/clock.h"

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

TEST(CStopWatch, IntervalsAreRightAcrossTheClockWrap)
{
    constexpr int64_t WRAP = int64_t{1} << 32;
    struct Case {
        int64_t fromMs, toMs; // since the process started
    };
    const Case cases[] = {
        {0, 100},
        {(int64_t{1} << 31) - 5, (int64_t{1} << 31) + 5}, // 24.8 days: the sign bit
        {WRAP - 5, WRAP + 5},                            // 49.7 days: the 32-bit wrap
        {WRAP - 3000, WRAP + 1},                         // a caption's three seconds
        {3 * WRAP - 7, 3 * WRAP + 26},                   // a frame time, months later
    };
    for (const Case &c : cases)
        EXPECT_EQ(CStopWatch::milliseconds(clock_reading(c.fromMs), clock_reading(c.toMs)),
                  static_cast<double>(c.toMs - c.fromMs))
            << c.fromMs << " to " << c.toMs;
}

TEST(CStopWatch, NoReadingIsTheFailureValue)
{
    EXPECT_NE(clock_reading((int64_t{1} << 32) - 1), -1);
}

} // namespace
