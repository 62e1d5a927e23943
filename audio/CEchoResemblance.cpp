#include "CEchoResemblance.h"

#include <algorithm>
#include <cmath>

namespace {

// A frame at a third of the rate: the mean of each three samples, which also
// keeps the band the correlation looks at below half the new rate.
void decimate(const int16_t *frame, float *out)
{
    for (int32_t i = 0; i < CEchoResemblance::FRAME; ++i) {
        const int16_t *at = frame + i * CEchoResemblance::DECIMATION;
        out[i] = (float(at[0]) + float(at[1]) + float(at[2])) / 3.0f;
    }
}

constexpr int32_t WINDOW = CEchoResemblance::FRAME * CEchoResemblance::WINDOW_FRAMES;

} // namespace

CEchoResemblance::CEchoResemblance()
    : m_played(static_cast<size_t>((ECHO_FRAMES + WINDOW_FRAMES + 4) * FRAME), 0.0f),
      m_left(static_cast<size_t>(WINDOW), 0.0f)
{
    static_assert(DECIMATION == 3 && CHAIN_FRAME_SAMPLES % DECIMATION == 0, "decimate() takes threes");
}

void CEchoResemblance::reference(const int16_t *frame)
{
    float decimated[FRAME];
    decimate(frame, decimated);
    const auto size = static_cast<int64_t>(m_played.size());
    for (float sample : decimated) m_played[static_cast<size_t>(m_playedCount++ % size)] = sample;
    m_playedAt[static_cast<size_t>(m_now)] = m_playedCount;
}

void CEchoResemblance::captured(const int16_t *frame)
{
    std::move(m_left.begin() + FRAME, m_left.end(), m_left.begin());
    decimate(frame, m_left.data() + WINDOW - FRAME);
    m_now = (m_now + 1) % ECHO_FRAMES;
    m_playedAt[static_cast<size_t>(m_now)] = m_playedCount;
}

double CEchoResemblance::resemblance(int framesBack) const
{
    // The window's frames came after the peer's sound handed over by then:
    // the current one framesBack frames after the last of it.
    const int current = (m_now - 1 + ECHO_FRAMES) % ECHO_FRAMES;
    const int64_t end = m_playedAt[static_cast<size_t>((current - framesBack + 2 * ECHO_FRAMES) % ECHO_FRAMES)];
    const int64_t first = end - WINDOW - LAG;
    const int64_t last = end - WINDOW + LAG;  // the latest start of the compared sound
    const auto size = static_cast<int64_t>(m_played.size());
    if (first < 0 || first < m_playedCount - size || last + WINDOW > m_playedCount) return 1.0;

    double leftEnergy = 0.0;
    for (float sample : m_left) leftEnergy += double(sample) * sample;
    if (leftEnergy <= 0.0) return 0.0;
    // The peer's sound the window may be compared with, in one piece.
    float played[WINDOW + 2 * LAG];
    for (int64_t i = first; i < last + WINDOW; ++i) played[i - first] = m_played[static_cast<size_t>(i % size)];
    double playedEnergy = 0.0;
    for (int32_t i = 0; i < WINDOW; ++i) playedEnergy += double(played[i]) * played[i];
    double best = 0.0;
    for (int32_t start = 0;; ++start) {
        double product = 0.0;
        for (int32_t i = 0; i < WINDOW; ++i) product += double(m_left[static_cast<size_t>(i)]) * played[start + i];
        if (playedEnergy > 0.0) best = std::max(best, std::fabs(product) / std::sqrt(leftEnergy * playedEnergy));
        if (start == 2 * LAG) break;
        // The compared sound moves on by a sample.
        playedEnergy += double(played[start + WINDOW]) * played[start + WINDOW] - double(played[start]) * played[start];
        playedEnergy = std::max(playedEnergy, 0.0);
    }
    return best;
}
