/*
 * A bounded queue of resampled sound between the capturing side, which pushes frames, and a
 * consumer that reads or waits. One mutex guards the queue and the lost flag, and both changes
 * wake waiters.
 */
#include "CCaptureReader.h"

#include "SoundChainFormat.h"

#include <algorithm>

// The product is taken in 64 bits before dividing: 44100 Hz and 2000 ms give 88200 samples.
CCaptureReader::CCaptureReader(int32_t rate, int32_t maxWaitingMs)
    : m_rate(rate), m_maxWaiting(static_cast<size_t>(int64_t{rate} * maxWaitingMs / 1000)),
      m_resampler(CHAIN_RATE, rate)
{
}

// The caller must hold m_lock.
int32_t CCaptureReader::take(int16_t *out, int32_t max)
{
    const int32_t n = std::min(max, static_cast<int32_t>(m_waiting.size()));
    std::copy(m_waiting.begin(), m_waiting.begin() + n, out);
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + n);
    return n;
}

int32_t CCaptureReader::read(int16_t *out, int32_t max)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return take(out, max);
}

int32_t CCaptureReader::read_wait(int16_t *out, int32_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Loss or a timeout also ends the wait, so fewer than count samples may be returned.
    m_arrived.wait_for(guard, timeout, [&] { return m_lost || static_cast<int32_t>(m_waiting.size()) >= count; });
    return take(out, count);
}

void CCaptureReader::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_arrived.wait_for(guard, timeout, [&] { return m_lost || !m_waiting.empty(); });
}

bool CCaptureReader::connected()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_lost;
}

void CCaptureReader::push(const int16_t *frame, int32_t count)
{
    // This scratch buffer is used outside the lock, so pushes must not overlap.
    m_resampled.clear();
    m_resampler.process(frame, count, m_resampled);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waiting.insert(m_waiting.end(), m_resampled.begin(), m_resampled.end());
        // When full, the oldest samples go, keeping the newest m_maxWaiting.
        if (m_waiting.size() > m_maxWaiting) m_waiting.erase(m_waiting.begin(), m_waiting.end() - m_maxWaiting);
    }
    m_arrived.notify_all();
}

void CCaptureReader::mark_lost()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lost = true;
    }
    m_arrived.notify_all();
}
