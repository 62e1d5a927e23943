// How much what the echo canceller left of the last few captured frames
// looks like the peer's sound that was played before them: the echo it
// missed is a copy of that sound, this side's own voice is not. Both are
// kept at a third of the chain's rate, for the last ECHO_FRAMES frames of
// the peer's sound; the measure is the largest normalised correlation over
// the lags around the echo's lateness.
#pragma once

#include "SoundChainFormat.h"

#include <array>
#include <cstdint>
#include <vector>

class CEchoResemblance {
public:
    CEchoResemblance();

    // The peer's sound about to be played, a chain frame.
    void reference(const int16_t *frame);
    // What the canceller left of a captured chain frame; the next frame
    // begins after it.
    void captured(const int16_t *frame);
    // From 0 (unlike) to 1 (a scaled copy): the last WINDOW_FRAMES frames
    // left by the canceller against the peer's sound handed over
    // framesBack captured frames before them, within LAG_FRAMES either
    // way. 1 while too little of the peer's sound is kept to tell.
    double resemblance(int framesBack) const;

    static constexpr int32_t DECIMATION = 3;
    static constexpr int32_t FRAME = CHAIN_FRAME_SAMPLES / DECIMATION;
    static constexpr int WINDOW_FRAMES = 3;
    // The echo's lateness is known to a frame; a frame and a half covers it.
    static constexpr int32_t LAG = FRAME * 3 / 2;
    // The echo comes at most this many captured frames after its reference
    // was handed over: 500 ms.
    static constexpr int ECHO_FRAMES = 50;

private:
    // Decimated samples of the peer's sound, a ring, and how many were
    // handed over in all; at each of the last captured frames, that count.
    std::vector<float> m_played;
    int64_t m_playedCount = 0;
    std::array<int64_t, ECHO_FRAMES> m_playedAt = {};
    int m_now = 0;
    // The last WINDOW_FRAMES frames left by the canceller, oldest first.
    std::vector<float> m_left;
};
