#include "CResampler.h"

#include "error/Errors.h"

#include <speex/speex_resampler.h>

CResampler::CResampler(int32_t inRate, int32_t outRate) : m_inRate(inRate), m_outRate(outRate)
{
    if (inRate == outRate) return;
    int error = 0;
    // The voice quality: about 1 ms of delay, a few percent of a core at 48 kHz.
    m_state = ::speex_resampler_init(1, static_cast<spx_uint32_t>(inRate), static_cast<spx_uint32_t>(outRate),
                                     SPEEX_RESAMPLER_QUALITY_VOIP, &error);
    CHECK(CBoolError, !m_state);
}

CResampler::~CResampler()
{
    if (m_state) ::speex_resampler_destroy(m_state);
}

void CResampler::process(const int16_t *in, int32_t count, std::vector<int16_t> &out)
{
    if (!m_state) {
        out.insert(out.end(), in, in + count);
        return;
    }
    const size_t before = out.size();
    // A little more room than the rates' ratio asks, for the filter's rounding.
    out.resize(before + static_cast<size_t>(int64_t{count} * m_outRate / m_inRate) + 16);
    spx_uint32_t inLen = static_cast<spx_uint32_t>(count);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(out.size() - before);
    ::speex_resampler_process_int(m_state, 0, in, &inLen, out.data() + before, &outLen);
    out.resize(before + outLen);
}
