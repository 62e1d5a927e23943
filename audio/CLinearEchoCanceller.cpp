#include "CLinearEchoCanceller.h"

#include "CSoundChain.h"
#include "error/Errors.h"

#include <algorithm>
#include <cmath>

namespace {

// The played sound must be there as early as the filter reads it.
static_assert(CSoundChain::REFERENCE_LEAD_MS >= CLinearEchoCanceller::EARLIEST_MS + CLinearEchoCanceller::MARGIN_MS);

double mean_square(const int16_t *frame) { return samples_energy(frame, CHAIN_FRAME_SAMPLES) / CHAIN_FRAME_SAMPLES; }

// The choice's levels as ratios of mean squares.
const double ECHO_FRAME_RATIO = std::pow(10.0, -CLinearEchoCanceller::ECHO_FRAME_DB / 10.0);
const double SWITCH_RATIO = std::pow(10.0, -CLinearEchoCanceller::SWITCH_DB / 10.0);

} // namespace

void CLinearEchoCanceller::reset_filters()
{
    m_quick.reset();
    m_long.reset();
    m_quickLeft = m_longLeft = 0.0;
    m_longChosen = false;
    m_drift.restart();
}

void CLinearEchoCanceller::cancel(int16_t *frame, bool found)
{
    Frame played, quick, full;
    const double drift = m_drift.offset();
    m_reference.read(double(m_lateness - chain_samples(QUICK_MARGIN_MS)) + drift, CHAIN_FRAME_SAMPLES, played.data());
    m_quick.cancel(frame, played.data(), quick.data());
    m_reference.read(double(m_lateness - chain_samples(MARGIN_MS)) + drift, CHAIN_FRAME_SAMPLES, played.data());
    m_long.cancel(frame, played.data(), full.data());
    // Only frames mostly of echo weigh: where this side speaks too, what a
    // filter leaves is mostly the talker, and the one that took some of the
    // talker with the echo would seem the better.
    const double quickLeft = mean_square(quick.data()), longLeft = mean_square(full.data());
    if (std::min(quickLeft, longLeft) < mean_square(frame) * ECHO_FRAME_RATIO) {
        m_quickLeft += (quickLeft - m_quickLeft) / CHOICE_FRAMES;
        m_longLeft += (longLeft - m_longLeft) / CHOICE_FRAMES;
    }
    if (!found) return;
    const bool wasLong = m_longChosen;
    if (m_longChosen ? m_quickLeft < m_longLeft * SWITCH_RATIO : m_longLeft < m_quickLeft * SWITCH_RATIO)
        m_longChosen = !m_longChosen;
    const Frame &from = wasLong ? full : quick, &to = m_longChosen ? full : quick;
    // Across the frame from one output to the other: no step, no click.
    for (int32_t i = 0; i < CHAIN_FRAME_SAMPLES; ++i) {
        const float share = float(i + 1) / float(CHAIN_FRAME_SAMPLES);
        frame[i] = static_cast<int16_t>(std::lround(float(from[i]) * (1.0f - share) + float(to[i]) * share));
    }
}

void CLinearEchoCanceller::process(int16_t *frame, int capturedAgoMs)
{
    m_reference.captured(capturedAgoMs);
    if (m_reference.runs() != m_runs) {
        m_runs = m_reference.runs();
        m_estimator.restart();
    }
    m_captured.emplace_back();
    std::copy(frame, frame + CHAIN_FRAME_SAMPLES, m_captured.back().begin());
    if (m_captured.size() > static_cast<size_t>(MEASURE_BEHIND_MS / 10)) {
        Frame played;
        m_reference.read(chain_samples(MEASURE_BEHIND_MS - EARLIEST_MS), CHAIN_FRAME_SAMPLES, played.data());
        m_estimator.add(m_captured.front().data(), played.data());
        m_captured.pop_front();
    }
    int32_t measured = 0;
    const bool found = m_estimator.lateness(measured);
    if (found) {
        measured -= chain_samples(EARLIEST_MS);
        // A lateness within MARGIN_MS of where the span puts the echo (the
        // drift followed) leaves it there: moving it means learning the
        // filters anew. One further on moves it, for the room's reverberation
        // after the echo needs the span too, and an echo in the span's last
        // taps was learnt slowly and poorly (in a call, 50 ms into a 100 ms
        // span: 30 to 40 dB; 77 ms: 7 dB).
        const int32_t placed = m_lateness + static_cast<int32_t>(std::lround(m_drift.offset()));
        if (measured < placed - chain_samples(MARGIN_MS) / 2 || measured > placed + chain_samples(MARGIN_MS)) {
            m_lateness = measured;
            reset_filters();
            ++m_restarts;
        }
        std::array<int16_t, CHAIN_FRAME_SAMPLES + 2 * CEchoDriftFollower::REACH + 1> around;
        const int32_t centre = m_drift.centre(measured);
        m_reference.read(centre + CEchoDriftFollower::REACH, static_cast<int32_t>(around.size()), around.data());
        m_drift.add(frame, around.data(), CHAIN_FRAME_SAMPLES, centre);
    }
    cancel(frame, found);
}
