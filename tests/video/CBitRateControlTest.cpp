#include "video/CBitRateControl.h"

#include <gtest/gtest.h>

#include <vector>

using std::chrono::milliseconds;

namespace {

struct Step {
    int atMs;
    bool linkBusy;
    int expectedKbps;
};

} // namespace

// The rate follows the link: lowered at once when a picture could not go,
// not again until the lowering had time to show, raised only after the link
// took every picture for a while, and held between its bounds.
TEST(CBitRateControl, FollowsWhatTheLinkTakes)
{
    const int start = CBitRateControl::START_KBPS;
    const std::vector<Step> steps{
        {0, false, start},                    // a free link at the start changes nothing yet
        {100, true, start * 4 / 5},           // busy: lowered at once
        {200, true, start * 4 / 5},           // busy again before the lowering could show
        {700, true, start * 16 / 25},         // still busy after it could: lowered again
        {1000, false, start * 16 / 25},       // free, but busy was recent
        {1300, false, start * 16 / 25 * 5 / 4},  // free for half a second: raised
    };
    CBitRateControl control;
    const auto origin = CBitRateControl::Clock::now();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.atMs);
        EXPECT_EQ(control.update(step.linkBusy, origin + milliseconds(step.atMs)), step.expectedKbps);
    }

    // Held between the bounds however long the link stays busy or free.
    int rate = 0;
    for (int ms = 2000; ms < 30000; ms += 100) rate = control.update(true, origin + milliseconds(ms));
    EXPECT_EQ(rate, CBitRateControl::MIN_KBPS);
    for (int ms = 31000; ms < 60000; ms += 100) rate = control.update(false, origin + milliseconds(ms));
    EXPECT_EQ(rate, CBitRateControl::MAX_KBPS);
}
