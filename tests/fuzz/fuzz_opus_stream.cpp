// A compressed audio stream as its receiver reads it: packets, each a
// 2-byte length and that many bytes for the decoder. Every length taken is
// within 1 and the largest Opus packet, a packet the decoder takes gives
// at most 120 ms of sound.

#include "FuzzCheck.h"
#include "audio/COpusDecoder.h"
#include "audio/OpusFraming.h"
#include "error/IError.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    COpusDecoder decoder;
    size_t at = 0;
    try {
        while (size - at >= OPUS_LENGTH_BYTES) {
            char lengthBytes[OPUS_LENGTH_BYTES];
            std::memcpy(lengthBytes, data + at, OPUS_LENGTH_BYTES);
            at += OPUS_LENGTH_BYTES;
            const int32_t length = decodeOpusLength(lengthBytes);
            checkOpusLength(length);
            FUZZ_EXPECT(length >= 1 && length <= OPUS_MAX_PACKET);
            // The stream would end here: a packet cut short is not decoded.
            if (static_cast<size_t>(length) > size - at) return 0;
            const auto *packet = reinterpret_cast<const char *>(data + at);
            at += static_cast<size_t>(length);
            FUZZ_EXPECT(decoder.decode(packet, length).size() <= static_cast<size_t>(OPUS_MAX_FRAME_SAMPLES));
        }
    } catch (const IError &) {
    }
    return 0;
}
