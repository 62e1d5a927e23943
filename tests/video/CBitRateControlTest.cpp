#include "video/CBitRateControl.h"

#include <gtest/gtest.h>

#include <vector>

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

struct Step {
    int atMs;
    bool linkBusy;
    int queueMs;
    int expectedKbps;
};

void run_steps(const std::vector<Step> &steps)
{
    CBitRateControl control;
    const auto origin = CBitRateControl::Clock::now();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.atMs);
        EXPECT_EQ(control.update(step.linkBusy, milliseconds(step.queueMs), origin + milliseconds(step.atMs)),
                  step.expectedKbps);
    }
}

constexpr int START = CBitRateControl::START_KBPS;
const int CALM_MS = static_cast<int>(CBitRateControl::QUEUE_BOUND.count()) / 2;
const int QUEUED_MS = static_cast<int>(CBitRateControl::QUEUE_BOUND.count()) + 1;

} // namespace

// The rate follows the link: lowered at once when a picture could not go,
// not again until the lowering had time to show, raised only after the link
// took every picture for a while, and held between its bounds.
TEST(CBitRateControl, FollowsWhatTheLinkTakes)
{
    run_steps({
        {0, false, 0, START},                        // a free link at the start changes nothing yet
        {100, true, 0, START * 4 / 5},               // busy: lowered at once
        {200, true, 0, START * 4 / 5},               // busy again before the lowering could show
        {700, true, 0, START * 16 / 25},             // still busy after it could: lowered again
        {1000, false, 0, START * 16 / 25},           // free, but busy was recent
        {1300, false, 0, START * 16 / 25 * 11 / 10},   // free for half a second: raised
    });

    // Held between the bounds however long the link stays busy or free.
    CBitRateControl control;
    const auto origin = CBitRateControl::Clock::now();
    int rate = 0;
    for (int ms = 0; ms < 30000; ms += 100) rate = control.update(true, microseconds(0), origin + milliseconds(ms));
    EXPECT_EQ(rate, CBitRateControl::MIN_KBPS);
    for (int ms = 31000; ms < 60000; ms += 100) rate = control.update(false, microseconds(0), origin + milliseconds(ms));
    EXPECT_EQ(rate, CBitRateControl::MAX_KBPS);
}

// A link that takes every picture but queues them (other streams wait
// behind) lowers the rate as a busy link does; a short queue is calm.
TEST(CBitRateControl, YieldsToAQueueOnTheLink)
{
    run_steps({
        {0, false, CALM_MS, START},                      // a short queue changes nothing
        {100, false, QUEUED_MS, START * 4 / 5},          // past the bound: lowered at once
        {300, false, QUEUED_MS, START * 4 / 5},          // not again before the lowering could show
        {600, false, QUEUED_MS, START * 16 / 25},        // still queued: lowered again
        {900, false, CALM_MS, START * 16 / 25},          // calm, but the queue was recent
        {1100, false, CALM_MS, START * 16 / 25 * 11 / 10}, // calm for half a second: raised
        {1400, false, CALM_MS, START * 16 / 25 * 11 / 10}, // not again before half a second
    });
}
