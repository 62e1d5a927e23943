// One reader of the shared microphone: the processed sound, resampled to the
// rate it asked for, waiting in a queue of its own until it takes it. Filled
// on the capture's thread, read on the reader's.
#pragma once

#include "CResampler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CCaptureReader {
public:
    // maxWaitingMs: the most sound that waits for the reader; older sound
    // is dropped, as a device drops what nobody took.
    CCaptureReader(int32_t rate, int32_t maxWaitingMs);

    int32_t rate() const { return m_rate; }

    // Takes at most max waiting samples, oldest first; returns how many.
    int32_t read(int16_t *out, int32_t max);
    // Waits until count samples wait (or the microphone is lost, or the
    // timeout passes), then takes at most count of them.
    int32_t read_wait(int16_t *out, int32_t count, std::chrono::milliseconds timeout);
    // Waits until any sound waits (or the microphone is lost, or the
    // timeout passes).
    void wait(std::chrono::milliseconds timeout);
    // False once the microphone has stopped for good.
    bool connected();

    // From the capture: one processed frame at the chain's rate; the
    // microphone's loss.
    void push(const int16_t *frame, int32_t count);
    void mark_lost();

private:
    int32_t take(int16_t *out, int32_t max);

    const int32_t m_rate;
    const size_t m_maxWaiting;  // samples
    CResampler m_resampler;  // used on the capture's thread only
    std::vector<int16_t> m_resampled;
    std::mutex m_lock;  // guards the two below
    std::condition_variable m_arrived;
    std::deque<int16_t> m_waiting;
    bool m_lost = false;
};
