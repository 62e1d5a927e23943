// Keeps the echo where a linear canceller's filter learnt it while the
// playback's clock and the microphone's drift apart (two devices, or one
// resampled twice): even 20 ppm moves the echo by a sample a second, and an
// adaptive filter chasing it takes only about 11 dB of it. The echo's
// lateness is measured to a fraction of a sample, by cross-correlating the
// captured and the played sound at full rate around the lateness found
// coarsely; the played sound is then read as much later as the echo has
// moved since the filter started, so that the filter's taps stay put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class CEchoDriftFollower {
public:
    CEchoDriftFollower();

    // A captured frame, and the played sound around the coarse lateness:
    // around[j] is the sample played lateness + REACH - j samples before
    // captured[0], for j in 0 .. count + 2 * REACH.
    void add(const int16_t *captured, const int16_t *around, int32_t count, int32_t lateness);
    // How much later to read the played sound than when the filter
    // started, in samples (a fraction).
    double offset() const { return m_offset; }
    // The filter starts afresh: the echo is where it learns it now.
    void restart();
    // The lateness to pass around: the coarse one, until the follower has
    // found the echo's own.
    int32_t centre(int32_t coarse) const;

    // Samples either side of the coarse lateness searched.
    static constexpr int32_t REACH = 24;
    // The lateness is measured every CHECK_FRAMES frames (250 ms), and the
    // line fitted through the last FIT_CHECKS measures (4 s).
    static constexpr int CHECK_FRAMES = 25;
    static constexpr size_t FIT_CHECKS = 16;

private:
    std::vector<double> m_correlation;  // per lag around m_centre, running
    bool m_centred = false;
    int32_t m_centre = 0;
    double m_capturedEnergy = 0.0, m_playedEnergy = 0.0;
    int m_frames = 0;
    int64_t m_time = 0;  // frames added, for the fit
    bool m_anchored = false;
    double m_anchor = 0.0;
    double m_offset = 0.0;
    double m_step = 0.0;  // added to the offset each frame
    std::deque<std::pair<double, double>> m_seen;  // (frame, lateness) of the last checks
    void check();
};
