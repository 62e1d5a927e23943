// An elapsed-time clock with a millisecond tick, standing in for clock().
#pragma once

#include <cstdint>

constexpr int32_t CLOCK_TICKS_PER_SEC = 1000;

// Milliseconds since the process started; wraps after about 24.8 days.
int32_t elapsed_clock();
