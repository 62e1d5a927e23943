// The time-scale change on a tone: what it says it holds, against what it
// can hold.

#include "audio/CSonicTimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t RATE = 48000;
constexpr int32_t PIECE = RATE / 50;

TEST(SonicTimeScale, NothingIsHeldAtSpeedOneOnceAllIsReadHoweverItStretchedBefore)
{
    CSonicTimeScale scale(RATE);
    const float speeds[] = {1.0f, 1.015f, 0.985f};
    std::vector<int16_t> piece(PIECE);
    std::vector<int16_t> out;
    int64_t next = 0;
    uint32_t seed = 11;
    int32_t heldAtOne = 0;      // the most said to be held at speed 1
    int32_t heldStretching = 0; // and while it stretched
    // A speed for each 20 ms piece, as a jitter buffer on an uneven path
    // changes it: the stretching's errors must not add up.
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float speed = speeds[(seed >> 16) % 3];
        for (auto &sample : piece) sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * next++ / RATE));
        scale.set_speed(speed);
        scale.write(piece.data(), PIECE);
        out.resize(static_cast<size_t>(scale.available()));
        ASSERT_EQ(scale.read(out.data(), scale.available()), static_cast<int32_t>(out.size()));
        int32_t &most = speed == 1.0f ? heldAtOne : heldStretching;
        most = std::max(most, scale.held());
    }
    EXPECT_EQ(heldAtOne, 0);
    // While it stretches it holds what one step needs and a piece.
    EXPECT_LT(heldStretching, RATE * 30 / 1000 + PIECE);
}

} // namespace
