// The compressed audio stream that two Zentaro++ peers agree on: Opus at
// OPUS_RATE, mono, each frame as a little-endian unsigned 16-bit length
// and that many bytes of one Opus packet. Two bytes hold any packet Opus
// makes (at most OPUS_MAX_PACKET bytes); one would not, and four would add
// 1.6 kbit/s of zeros at 10 ms frames. Every length is checked before use.
#pragma once

#include <cstdint>

// Sampling frequency of capture and playback on a compressed stream, in Hz.
constexpr int32_t OPUS_RATE = 48000;
// The sender's frame: 10 ms, so that a frame waits for no more than the
// capture's own 10 ms before it leaves.
constexpr int32_t OPUS_FRAME_MS = 10;
constexpr int32_t OPUS_FRAME_SAMPLES = OPUS_RATE * OPUS_FRAME_MS / 1000;
// The sender's bit rate, in bit/s, without the lengths.
constexpr int32_t OPUS_BITRATE = 24000;
// The largest packet Opus makes for one frame, and the longest frame a
// packet may decode to (120 ms): what a receiver takes from a peer.
constexpr int32_t OPUS_MAX_PACKET = 1275;
constexpr int32_t OPUS_MAX_FRAME_SAMPLES = OPUS_RATE * 120 / 1000;
constexpr int OPUS_LENGTH_BYTES = 2;

void encodeOpusLength(int32_t length, char (&bytes)[OPUS_LENGTH_BYTES]);
int32_t decodeOpusLength(const char (&bytes)[OPUS_LENGTH_BYTES]);
// Refuses a packet length from a peer of 0 or above OPUS_MAX_PACKET.
void checkOpusLength(int32_t length);
