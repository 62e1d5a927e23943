#include "clock.h"

#include <chrono>

namespace {
const auto processStart = std::chrono::steady_clock::now();
}

int32_t elapsed_clock()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - processStart).count();
    return static_cast<int32_t>(static_cast<uint32_t>(ms) & 0x7FFFFFFF);
}
