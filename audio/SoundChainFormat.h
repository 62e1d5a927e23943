// The sound chain's own format, between the microphone and its readers:
// 16-bit mono samples at CHAIN_RATE, processed in frames of 10 ms.
#pragma once

#include <cstdint>

constexpr int32_t CHAIN_RATE = 48000;
constexpr int32_t CHAIN_FRAME_SAMPLES = CHAIN_RATE / 100;
