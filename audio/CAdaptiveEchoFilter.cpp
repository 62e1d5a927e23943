#include "CAdaptiveEchoFilter.h"

#include "SoundChainFormat.h"
#include "error/Errors.h"

#include <speex/speex_echo.h>

void CAdaptiveEchoFilter::Destroy::operator()(SpeexEchoState_ *state) const { speex_echo_state_destroy(state); }

CAdaptiveEchoFilter::CAdaptiveEchoFilter(int spanMs)
    : m_state(speex_echo_state_init(CHAIN_FRAME_SAMPLES, chain_samples(spanMs)))
{
    CHECK(CBoolError, !m_state);
    reset();
}

CAdaptiveEchoFilter::~CAdaptiveEchoFilter() = default;

void CAdaptiveEchoFilter::reset()
{
    speex_echo_state_reset(m_state.get());
    int rate = CHAIN_RATE;
    speex_echo_ctl(m_state.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

void CAdaptiveEchoFilter::cancel(const int16_t *captured, const int16_t *played, int16_t *left)
{
    speex_echo_cancellation(m_state.get(), captured, played, left);
}
