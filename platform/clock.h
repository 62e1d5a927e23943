// An elapsed-time clock with a millisecond tick, standing in for clock().
#pragma once

#include <cstdint>

constexpr int32_t CLOCK_TICKS_PER_SEC = 1000;

// Milliseconds since the process started, as a reading that wraps after
// about 49.7 days.
int32_t elapsed_clock();
// The reading `elapsedMs` after the start: its low 32 bits, so that the
// difference of two readings taken in signed 32-bit arithmetic is right
// across the wrap too. Never -1, which clock() gives for a failure.
int32_t clock_reading(int64_t elapsedMs);
