// How much sound a receiver must hold to play on without a gap, from the
// arrival times of what comes in. Each arrival's lateness is its time
// against the stream's own clock (first arrival plus the sound received);
// the spread of lateness over the last few seconds is what must be held
// back. The target delay is that spread, again as much up to a limit, and
// a margin, between a floor and a cap: it rises with the first late arrival
// and falls slowly once the path is calm.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

class CJitterEstimator {
public:
    using Clock = std::chrono::steady_clock;

    explicit CJitterEstimator(int32_t sampleRate);

    // count samples have arrived, complete, at now.
    void arrived(int32_t count, Clock::time_point now);
    // Playing ran out of sound: the target rises by RAISE_MS at once.
    void ran_dry();
    // The delay to hold, in samples.
    int32_t target() const { return m_target; }

    static constexpr int32_t FLOOR_MS = 20;
    static constexpr int32_t HEADROOM_MS = 60;
    // Where the target starts, before arrivals have told anything.
    static constexpr int32_t START_MS = 40;
    static constexpr int32_t MARGIN_MS = 20;
    static constexpr int32_t CAP_MS = 500;
    static constexpr int32_t RAISE_MS = 20;
    // How far back arrivals count.
    static constexpr int32_t WINDOW_MS = 4000;
    // How fast the target may fall, in ms per second.
    static constexpr int32_t FALL_MS_PER_S = 10;

private:
    struct Arrival {
        Clock::time_point at;
        double lateness;  // in samples
    };
    const int32_t m_rate;
    bool m_any = false;
    Clock::time_point m_first;
    Clock::time_point m_last;
    int64_t m_received = 0;
    std::deque<Arrival> m_arrivals;
    int32_t m_target;
};
