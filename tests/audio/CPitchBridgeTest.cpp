// Bridging a late packet and joining it, on tones through the real Opus
// codec: every 10 ms of the result, at any offset, is still the tone.

#include "audio/CJitterBuffer.h"
#include "audio/COpusDecoder.h"
#include "audio/COpusEncoder.h"
#include "audio/CPitchBridge.h"
#include "audio/OpusFraming.h"
#include "tests/support/ToneShare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t RATE = OPUS_RATE;
constexpr int32_t WINDOW = RATE / 100;

std::vector<int16_t> tone(double freq, int32_t count, int64_t from = 0)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * freq * double(from + i) / RATE));
    return out;
}

// A tone sent through the codec and decoded, one 10 ms packet at a time.
struct CodedTone {
    COpusEncoder encoder;
    COpusDecoder decoder;
    double freq;
    int64_t sent = 0;
    std::vector<int16_t> next()
    {
        const auto frame = tone(freq, OPUS_FRAME_SAMPLES, sent);
        sent += OPUS_FRAME_SAMPLES;
        const std::vector<char> &bytes = encoder.encode(frame.data(), OPUS_FRAME_SAMPLES);
        char length[OPUS_LENGTH_BYTES];
        std::memcpy(length, bytes.data(), OPUS_LENGTH_BYTES);
        return decoder.decode(bytes.data() + OPUS_LENGTH_BYTES, decodeOpusLength(length));
    }
};

constexpr double TONES[] = {150, 300, 440, 1000};

TEST(PitchBridge, ALatePacketIsBridgedAndJoinedWithoutASeam)
{
    const CPitchBridge bridge(RATE);
    for (double freq : TONES) {
        SCOPED_TRACE(freq);
        CodedTone coded{{}, {}, freq};
        std::vector<int16_t> played;
        for (int i = 0; i < 30; ++i) {
            const auto piece = coded.next();
            played.insert(played.end(), piece.begin(), piece.end());
        }
        // The next packet is late: the last 10 ms go on meanwhile, and the
        // packet, when it comes, is joined to where they ended.
        // As much as the receiver keeps: a low voice's period fits twice.
        const auto kept = static_cast<std::ptrdiff_t>(RATE * CJitterBuffer::HISTORY_MS / 1000);
        const std::vector<int16_t> history(played.end() - kept, played.end());
        const auto filler = bridge.expand(history, WINDOW);
        ASSERT_EQ(filler.size(), size_t(WINDOW));
        played.insert(played.end(), filler.begin(), filler.end());
        auto late = coded.next();
        const std::vector<int16_t> bridged(played.end() - kept, played.end());
        const int32_t skipped = bridge.join(bridged, late, WINDOW);
        // Less than the bridge is left out: it delays the sound after it by
        // less than its own length.
        EXPECT_GT(skipped, 0);
        EXPECT_LT(skipped, WINDOW);
        played.insert(played.end(), late.begin(), late.end());
        for (int i = 0; i < 10; ++i) {
            const auto piece = coded.next();
            played.insert(played.end(), piece.begin(), piece.end());
        }
        // Every 10 ms, at every millisecond, is still the tone.
        EXPECT_GE(least_tone_share(played, 10 * WINDOW, WINDOW, RATE / 1000, freq, RATE), 0.9);
    }
}

} // namespace
