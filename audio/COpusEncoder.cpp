/*
 * Samples gather in m_pending until they fill a frame, which is encoded behind its length into
 * m_bytes; a remainder waits for the next call. That call also overwrites the returned bytes.
 */
#include "COpusEncoder.h"

#include "OpusFraming.h"
#include "error/Errors.h"

#include <algorithm>

COpusEncoder::COpusEncoder()
{
    int error = OPUS_OK;
    m_encoder.reset(::opus_encoder_create(OPUS_RATE, 1, OPUS_APPLICATION_VOIP, &error));
    CHECK(CBoolError, error != OPUS_OK || !m_encoder);
    CHECK(CBoolError, ::opus_encoder_ctl(m_encoder.get(), OPUS_SET_BITRATE(OPUS_BITRATE)) != OPUS_OK);
    m_pending.reserve(OPUS_FRAME_SAMPLES);
}

const std::vector<char> &COpusEncoder::encode(const int16_t *samples, int32_t count)
{
    m_bytes.clear();
    for (int32_t i = 0; i < count;) {
        // Were a frame 960 samples, with 700 pending and 500 given, this takes 260, and the next
        // round leaves 240 pending.
        const int32_t take = std::min(count - i, OPUS_FRAME_SAMPLES - static_cast<int32_t>(m_pending.size()));
        m_pending.insert(m_pending.end(), samples + i, samples + i + take);
        i += take;
        if (static_cast<int32_t>(m_pending.size()) < OPUS_FRAME_SAMPLES) break;
        const size_t at = m_bytes.size();
        // The packet's length is known only after encoding, so room for the longest is made first
        // and trimmed below, leaving no gap before the next packet.
        m_bytes.resize(at + OPUS_LENGTH_BYTES + OPUS_MAX_PACKET);
        const int32_t length =
            ::opus_encode(m_encoder.get(), m_pending.data(), OPUS_FRAME_SAMPLES,
                          reinterpret_cast<unsigned char *>(m_bytes.data() + at + OPUS_LENGTH_BYTES), OPUS_MAX_PACKET);
        CHECK(CBoolError, length < 1);
        char lengthBytes[OPUS_LENGTH_BYTES];
        encodeOpusLength(length, lengthBytes);
        std::copy(lengthBytes, lengthBytes + OPUS_LENGTH_BYTES, m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
        m_bytes.resize(at + OPUS_LENGTH_BYTES + static_cast<size_t>(length));
        m_pending.clear();
    }
    return m_bytes;
}
