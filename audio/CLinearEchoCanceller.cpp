#include "CLinearEchoCanceller.h"

#include "CSoundChain.h"
#include "error/Errors.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>

namespace {

// The played sound must be there as early as the filter reads it.
static_assert(CSoundChain::REFERENCE_LEAD_MS >= CLinearEchoCanceller::EARLIEST_MS + CLinearEchoCanceller::MARGIN_MS);

} // namespace

void CLinearEchoCanceller::Destroy::operator()(SpeexEchoState_ *state) const { speex_echo_state_destroy(state); }

CLinearEchoCanceller::CLinearEchoCanceller()
    : m_state(speex_echo_state_init(CHAIN_FRAME_SAMPLES, chain_samples(TAIL_MS)))
{
    CHECK(CBoolError, !m_state);
    reset_filter();
}

CLinearEchoCanceller::~CLinearEchoCanceller() = default;

void CLinearEchoCanceller::reset_filter()
{
    speex_echo_state_reset(m_state.get());
    m_drift.restart();
    int rate = CHAIN_RATE;
    speex_echo_ctl(m_state.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

void CLinearEchoCanceller::process(int16_t *frame, int capturedAgoMs)
{
    m_reference.captured(capturedAgoMs);
    if (m_reference.runs() != m_runs) {
        m_runs = m_reference.runs();
        m_estimator.restart();
    }
    std::array<int16_t, CHAIN_FRAME_SAMPLES> played, left;
    m_captured.emplace_back();
    std::copy(frame, frame + CHAIN_FRAME_SAMPLES, m_captured.back().begin());
    if (m_captured.size() > static_cast<size_t>(MEASURE_BEHIND_MS / 10)) {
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
        // filter anew. One further on moves it, for the room's reverberation
        // after the echo needs the span too, and an echo in the span's last
        // taps was learnt slowly and poorly (in a call, 50 ms into a 100 ms
        // span: 30 to 40 dB; 77 ms: 7 dB).
        const int32_t placed = m_lateness + static_cast<int32_t>(std::lround(m_drift.offset()));
        if (measured < placed - chain_samples(MARGIN_MS) / 2 || measured > placed + chain_samples(MARGIN_MS)) {
            m_lateness = measured;
            reset_filter();
            ++m_restarts;
        }
        std::array<int16_t, CHAIN_FRAME_SAMPLES + 2 * CEchoDriftFollower::REACH + 1> around;
        const int32_t centre = m_drift.centre(measured);
        m_reference.read(centre + CEchoDriftFollower::REACH, static_cast<int32_t>(around.size()), around.data());
        m_drift.add(frame, around.data(), CHAIN_FRAME_SAMPLES, centre);
    }
    m_reference.read(double(m_lateness - chain_samples(MARGIN_MS)) + m_drift.offset(), CHAIN_FRAME_SAMPLES, played.data());
    speex_echo_cancellation(m_state.get(), frame, played.data(), left.data());
    if (found) std::copy(left.begin(), left.end(), frame);
}
