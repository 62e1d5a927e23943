#include "CEchoDelayEstimator.h"

#include "SoundChainFormat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t DECIMATED = CHAIN_FRAME_SAMPLES / CEchoDelayEstimator::DECIMATION;
// The running sums forget with a time constant of about two seconds.
constexpr double FORGET = 0.995;
// Pre-emphasis: takes most of speech's low-frequency weight, which would
// otherwise spread the peak over several milliseconds.
constexpr float FLATTEN = 0.9f;
// Each captured frame counts alike, scaled to a mean square of about 1: a
// talker far louder than the echo would otherwise outweigh the frames
// between their words, where the echo shows. A frame quieter than this
// (root mean square of the flattened sound) is raised less, so that a
// silent room's noise does not count as much as sound.
constexpr float QUIET_RMS = 100.0f;
// Latenesses within this of the winner (2 ms) are its own peak; a repeat
// within REPEAT (1 ms) counts as the same winner.
constexpr int32_t PEAK_WIDTH = 8;
constexpr int32_t REPEAT = 4;

// Each DECIMATION samples averaged into one, then flattened.
void decimate(const int16_t *in, float *out, float &last)
{
    for (int32_t i = 0; i < DECIMATED; ++i) {
        float sum = 0.0f;
        for (int32_t j = 0; j < CEchoDelayEstimator::DECIMATION; ++j)
            sum += in[i * CEchoDelayEstimator::DECIMATION + j];
        const float sample = sum / CEchoDelayEstimator::DECIMATION;
        out[i] = sample - FLATTEN * last;
        last = sample;
    }
}

} // namespace

CEchoDelayEstimator::CEchoDelayEstimator(int maxLatenessMs)
    : m_lags(chain_samples(maxLatenessMs) / DECIMATION),
      m_played(static_cast<size_t>(m_lags + DECIMATED), 0.0f),
      m_correlation(static_cast<size_t>(m_lags), 0.0)
{
}

void CEchoDelayEstimator::add(const int16_t *captured, const int16_t *played)
{
    // The played sound moves on by a frame.
    std::copy(m_played.begin() + DECIMATED, m_played.end(), m_played.begin());
    float *newest = m_played.data() + m_lags;
    decimate(played, newest, m_lastPlayed);
    float near[DECIMATED];
    decimate(captured, near, m_lastCaptured);

    double capturedEnergy = 0.0, playedEnergy = 0.0;
    for (int32_t i = 0; i < DECIMATED; ++i) capturedEnergy += double(near[i]) * near[i];
    const auto scale = static_cast<float>(1.0 / std::sqrt(capturedEnergy / DECIMATED + QUIET_RMS * QUIET_RMS));
    for (int32_t i = 0; i < DECIMATED; ++i) near[i] *= scale;
    capturedEnergy *= double(scale) * scale;
    for (int32_t i = 0; i < DECIMATED; ++i) playedEnergy += double(newest[i]) * newest[i];
    m_capturedEnergy = m_capturedEnergy * FORGET + capturedEnergy;
    m_playedEnergy = m_playedEnergy * FORGET + playedEnergy;
    for (int32_t lag = 0; lag < m_lags; ++lag) {
        const float *then = newest - lag;
        float sum = 0.0f;
        for (int32_t i = 0; i < DECIMATED; ++i) sum += near[i] * then[i];
        m_correlation[static_cast<size_t>(lag)] = m_correlation[static_cast<size_t>(lag)] * FORGET + sum;
    }
    if (++m_frames % CHECK_FRAMES == 0) check();
}

void CEchoDelayEstimator::check()
{
    int32_t best = 0;
    for (int32_t lag = 1; lag < m_lags; ++lag)
        if (std::fabs(m_correlation[static_cast<size_t>(lag)]) > std::fabs(m_correlation[static_cast<size_t>(best)]))
            best = lag;
    double away = 0.0;
    for (int32_t lag = 0; lag < m_lags; ++lag)
        if (std::abs(lag - best) > PEAK_WIDTH) away = std::max(away, std::fabs(m_correlation[static_cast<size_t>(lag)]));
    const double peak = std::fabs(m_correlation[static_cast<size_t>(best)]);
    const double correlation = peak / std::sqrt(m_capturedEnergy * m_playedEnergy + 1e-9);
    // No clear winner (nothing played, or only this side speaking): no
    // news either way.
    if (correlation < LEAST_CORRELATION || peak < MARGIN * away) return;
    if (m_wins > 0 && std::abs(best - m_candidate) <= REPEAT) {
        ++m_wins;
    } else {
        m_candidate = best;
        m_wins = 1;
    }
    if (m_wins >= WINS_TO_KEEP) m_found = best;
}

void CEchoDelayEstimator::restart()
{
    std::fill(m_correlation.begin(), m_correlation.end(), 0.0);
    m_capturedEnergy = m_playedEnergy = 0.0;
    m_wins = 0;
}

bool CEchoDelayEstimator::lateness(int32_t &samples) const
{
    if (m_found < 0) return false;
    samples = m_found * DECIMATION;
    return true;
}
