// Encodes a microphone's 16-bit mono samples at OPUS_RATE into the packets
// of a compressed audio stream, each behind its length: voice mode, frames
// of OPUS_FRAME_SAMPLES at OPUS_BITRATE.
#pragma once

#include <opus/opus.h>

#include <cstdint>
#include <memory>
#include <vector>

class COpusEncoder {
public:
    COpusEncoder();

    // Takes count samples; returns the bytes to send for every frame now
    // complete (each a length and a packet), empty while a frame fills.
    const std::vector<char> &encode(const int16_t *samples, int32_t count);

private:
    struct EncoderDestroyer {
        void operator()(OpusEncoder *encoder) const { ::opus_encoder_destroy(encoder); }
    };
    std::unique_ptr<OpusEncoder, EncoderDestroyer> m_encoder;
    std::vector<int16_t> m_pending;  // samples of the frame that fills
    std::vector<char> m_bytes;
};
