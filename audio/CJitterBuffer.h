// The sound a receiver holds between its arrival and its playing. It holds
// what the jitter estimator asks for and moves toward that by playing a
// little faster or slower with the time-scale change, never by dropping
// sound: only sound past the cap is thrown away, and counted. When nothing
// is left to play, the gap is bridged without a click: the last sound
// played runs on backwards and fades out; playing starts again once the
// target is held, fading in.
#pragma once

#include "CJitterEstimator.h"
#include "ITimeScale.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CJitterBuffer {
public:
    using Clock = CJitterEstimator::Clock;

    CJitterBuffer(int32_t sampleRate, std::unique_ptr<ITimeScale> timeScale);

    // Sound as it arrives, complete at now; from the receiving thread.
    void push(const int16_t *samples, int32_t count, Clock::time_point now);
    // The next count samples to play, quiet (after a gap's fade) while the
    // target is not yet held; from the playing thread.
    void pull(int16_t *out, int32_t count);

    // Samples thrown away past the cap; times playing ran out of sound;
    // samples held now and the target, in samples.
    uint64_t lost() const;
    unsigned gaps() const;
    int32_t level() const;
    int32_t target() const;

    // The most that is held; above it the oldest sound goes.
    static constexpr int32_t CAP_MS = CJitterEstimator::CAP_MS;
    // The level that is held is the peak of the last PEAK_MS. From the
    // target up to BAND_MS above it the speed is 1; below it the sound plays
    // at SLOW, above at FAST: a change too small to hear, which a 3 s tone
    // comes through within 50 ms of its length.
    static constexpr int32_t PEAK_MS = 500;
    static constexpr int32_t BAND_MS = 10;
    static constexpr float SLOW = 0.985f;
    static constexpr float FAST = 1.015f;
    // The fades into and out of a gap.
    static constexpr int32_t FADE_IN_MS = 5;
    static constexpr int32_t FADE_OUT_MS = 10;

private:
    int32_t level_locked() const;
    void keep_history(const int16_t *played, int32_t count);
    void conceal(int16_t *out, int32_t count);

    const int32_t m_rate;
    mutable std::mutex m_mutex;
    std::unique_ptr<ITimeScale> m_timeScale;
    CJitterEstimator m_estimator;
    std::deque<int16_t> m_queue;  // arrived, not yet handed to the time scale
    std::vector<int16_t> m_feed;
    std::deque<int32_t> m_levels;  // the level at each pull of the last PEAK_MS
    std::vector<int16_t> m_history;  // the last sound played, oldest first
    bool m_playing = false;
    int32_t m_fadeIn = 0;      // samples of fade-in still to come
    int32_t m_concealed = 0;   // samples played since the gap began
    uint64_t m_lost = 0;
    unsigned m_gaps = 0;
};
