// The call state shared by a call's driver and all of its runners.
#pragma once

#include <atomic>
#include <cstdint>

enum : int32_t { CALL_STARTING = 0, CALL_RUNNING = 1, CALL_STOPPING = 2 };

using CallState = std::atomic<int32_t>;

// Moves the call from starting to running, never overwriting a stopping
// stored by a runner in the meantime.
inline bool set_running_if_starting(CallState &state)
{
    int32_t expected = CALL_STARTING;
    return state.compare_exchange_strong(expected, CALL_RUNNING);
}
