// The sound chain's own format, between the microphone and its readers:
// 16-bit mono samples at CHAIN_RATE, processed in frames of 10 ms.
#pragma once

#include <cstdint>

constexpr int32_t CHAIN_RATE = 48000;
constexpr int32_t CHAIN_FRAME_SAMPLES = CHAIN_RATE / 100;

// Samples of the chain in ms milliseconds.
constexpr int32_t chain_samples(int ms) { return ms * CHAIN_RATE / 1000; }

// The sum of the squares of count samples: their energy.
inline double samples_energy(const int16_t *samples, int32_t count)
{
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return sum;
}
