#include "clock.h"

#include <chrono>

namespace {
const auto processStart = std::chrono::steady_clock::now();
}

int32_t clock_reading(int64_t elapsedMs)
{
    const auto reading = static_cast<int32_t>(static_cast<uint32_t>(elapsedMs));
    // One millisecond in 49.7 days reads one tick early rather than as a failure.
    return reading == -1 ? -2 : reading;
}

int32_t elapsed_clock()
{
    return clock_reading(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - processStart)
                             .count());
}
