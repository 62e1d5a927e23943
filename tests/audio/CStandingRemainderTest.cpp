// The capture's remainder of less than a frame: one that stands behind
// every pass is cut once, one that changes from pass to pass is kept.

#include "audio/CStandingRemainder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t RATE = 48000;
constexpr int32_t FRAME = RATE / 100;

// Passes every 5 ms over `seconds` of a device that hands over `piece`
// samples at a time, after a first piece of `first`; the capture takes
// whole frames and discards what it is told. Returns each discard.
std::vector<int32_t> run(int32_t first, int32_t piece, int seconds)
{
    CStandingRemainder remainder(RATE);
    std::vector<int32_t> discards;
    int32_t waiting = first;
    int64_t handed = first;
    for (int64_t pass = 1; pass <= seconds * 200; ++pass) {
        // What the device has handed over by now, in its pieces.
        const int64_t due = pass * RATE / 200;
        while (handed + piece <= due + first) {
            waiting += piece;
            handed += piece;
        }
        const int32_t taken = waiting / FRAME * FRAME;
        waiting -= taken;
        const int32_t discard = remainder.after_pass(taken, waiting);
        EXPECT_LE(discard, waiting);
        waiting -= discard;
        if (discard > 0) discards.push_back(discard);
    }
    return discards;
}

TEST(StandingRemainder, IsCutOnceWhenItStandsAndKeptWhenItMoves)
{
    struct Case {
        const char *what;
        int32_t first, piece;
        std::vector<int32_t> discards;
    };
    const Case cases[] = {
        // As the sound rig's microphone: 20 ms pieces, the first 8 samples short.
        {"whole-frame pieces after a short first one", 2 * FRAME - 8, 2 * FRAME, {FRAME - 8}},
        {"whole-frame pieces from the start", 2 * FRAME, 2 * FRAME, {}},
        {"pieces of 1024 samples", 1024, 1024, {}},
        {"pieces of 10 ms and a little", FRAME + 7, FRAME + 7, {}},
        // Less than LEAST_MS behind is not worth a cut.
        {"a standing millisecond", 2 * FRAME + RATE / 1000, 2 * FRAME, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.first, c.piece, 10), c.discards) << c.what;
}

} // namespace
