// The audio stream between a sender and the peer's receiver: a plain byte
// stream of signed 16-bit little-endian mono samples at FREQ, no framing.
#pragma once

#include <cstdint>

// Sampling frequency of capture and playback, in Hz.
constexpr int32_t FREQ = 44100;
// Bytes of one sample (AL_FORMAT_MONO16).
constexpr int32_t SAMPLE_BYTES = 2;
// One second of sound: the most a sender takes in one pass.
constexpr int32_t CHUNK_SAMPLES = FREQ;
constexpr int32_t CHUNK_BYTES = CHUNK_SAMPLES * SAMPLE_BYTES;
// The longest a sender waits for the microphone's next frame before it
// looks at its stream and the call again.
constexpr int AUDIO_PACING_MS = 10;
