// A reader of the shared microphone at the chain's own rate (no resampling):
// what the capture pushes comes out whole and in order, however the reader
// takes it, and only what waits past the cap is dropped, oldest first.

#include "audio/CCaptureReader.h"
#include "audio/SoundChainFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

// Frames of a running counter, first numbered from.
void push_counter(CCaptureReader &reader, int frames, int16_t &next)
{
    std::vector<int16_t> frame(CHAIN_FRAME_SAMPLES);
    for (int f = 0; f < frames; ++f) {
        for (int16_t &sample : frame) sample = next++;
        reader.push(frame.data(), CHAIN_FRAME_SAMPLES);
    }
}

// Reads everything waiting in pieces of the given sizes, in turn.
std::vector<int16_t> read_all(CCaptureReader &reader, const std::vector<int32_t> &pieces)
{
    std::vector<int16_t> all;
    std::vector<int16_t> buf(4096);
    for (size_t i = 0;; ++i) {
        const int32_t got = reader.read(buf.data(), pieces[i % pieces.size()]);
        if (got == 0) return all;
        all.insert(all.end(), buf.begin(), buf.begin() + got);
    }
}

TEST(CaptureReader, SoundComesOutWholeAndInOrderInAnyPieces)
{
    CCaptureReader reader(CHAIN_RATE, 1000);
    int16_t next = 0;
    push_counter(reader, 20, next);
    const std::vector<int16_t> got = read_all(reader, {1, 480, 7, 1000, 333});
    ASSERT_EQ(got.size(), size_t{20} * CHAIN_FRAME_SAMPLES);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int16_t>(i)) << "at " << i;
}

TEST(CaptureReader, OnlySoundPastTheCapIsDroppedOldestFirst)
{
    CCaptureReader reader(CHAIN_RATE, 100);  // ten frames
    int16_t next = 0;
    push_counter(reader, 25, next);
    const std::vector<int16_t> got = read_all(reader, {999});
    ASSERT_EQ(got.size(), size_t{10} * CHAIN_FRAME_SAMPLES);
    const int16_t first = static_cast<int16_t>(15 * CHAIN_FRAME_SAMPLES);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int16_t>(first + i)) << "at " << i;
}

TEST(CaptureReader, AWaitEndsWithTheSoundOrTheLossOfTheMicrophone)
{
    CCaptureReader reader(CHAIN_RATE, 1000);
    std::vector<int16_t> buf(CHAIN_FRAME_SAMPLES);
    int16_t next = 0;
    push_counter(reader, 1, next);
    // A wait for any sound ends at once when some waits, and takes none.
    reader.wait(std::chrono::hours(1));
    EXPECT_EQ(reader.read_wait(buf.data(), CHAIN_FRAME_SAMPLES, std::chrono::milliseconds(0)), CHAIN_FRAME_SAMPLES);
    EXPECT_TRUE(reader.connected());
    reader.mark_lost();
    // A wait that ended only at its timeout would also give nothing.
    const auto before = std::chrono::steady_clock::now();
    reader.wait(std::chrono::seconds(60));
    EXPECT_EQ(reader.read_wait(buf.data(), CHAIN_FRAME_SAMPLES, std::chrono::seconds(60)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_FALSE(reader.connected());
}

} // namespace
