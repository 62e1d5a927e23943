#include "COpusDecoder.h"

#include "OpusFraming.h"
#include "error/Errors.h"

COpusDecoder::COpusDecoder()
{
    int error = OPUS_OK;
    m_decoder.reset(::opus_decoder_create(OPUS_RATE, 1, &error));
    CHECK(CBoolError, error != OPUS_OK || !m_decoder);
}

const std::vector<int16_t> &COpusDecoder::decode(const char *data, int32_t len)
{
    m_samples.resize(OPUS_MAX_FRAME_SAMPLES);
    const int count = ::opus_decode(m_decoder.get(), reinterpret_cast<const unsigned char *>(data), len,
                                    m_samples.data(), OPUS_MAX_FRAME_SAMPLES, 0);
    CHECK(CBoolError, count < 0);
    m_samples.resize(static_cast<size_t>(count));
    return m_samples;
}
