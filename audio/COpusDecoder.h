// Decodes the packets of a compressed audio stream into 16-bit mono samples
// at OPUS_RATE. A packet from a peer is untrusted: one libopus refuses is
// refused with a CBoolError. Nothing is lost on the stream's connection, so
// a late packet is bridged by the jitter buffer and decoded when it comes.
#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <memory>
#include <vector>

class COpusDecoder {
public:
    COpusDecoder();

    // The samples of one packet of len bytes (len checked by the caller).
    const std::vector<int16_t> &decode(const char *data, int32_t len);

private:
    struct DecoderDestroyer {
        void operator()(OpusDecoder *decoder) const { ::opus_decoder_destroy(decoder); }
    };
    std::unique_ptr<OpusDecoder, DecoderDestroyer> m_decoder;
    std::vector<int16_t> m_samples;
};
