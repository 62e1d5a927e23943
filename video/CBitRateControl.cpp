#include "CBitRateControl.h"

#include <algorithm>

namespace {
// A lowering needs this long to show on the link before the next one.
constexpr auto LOWER_INTERVAL = std::chrono::milliseconds(500);
// The link must take every picture this long before the rate rises.
constexpr auto RAISE_INTERVAL = std::chrono::milliseconds(500);
} // namespace

int CBitRateControl::update(bool linkBusy, std::chrono::microseconds queueDelay, Clock::time_point now)
{
    const bool busy = linkBusy || queueDelay > QUEUE_BOUND;
    // The stream's first picture starts the clock of both intervals.
    if (!m_started) {
        m_started = true;
        m_lastBusy = now;
        m_lastChange = now - LOWER_INTERVAL;
    }
    if (busy) {
        m_lastBusy = now;
        if (now - m_lastChange >= LOWER_INTERVAL) {
            m_kbps = std::max(MIN_KBPS, m_kbps * 4 / 5);
            m_lastChange = now;
        }
    } else if (now - m_lastBusy >= RAISE_INTERVAL && now - m_lastChange >= RAISE_INTERVAL) {
        m_kbps = std::min(MAX_KBPS, m_kbps * 11 / 10);
        m_lastChange = now;
    }
    return m_kbps;
}
