#include "CBitRateControl.h"

#include <algorithm>

namespace {
// A lowering needs this long to show on the link before the next one.
constexpr auto LOWER_INTERVAL = std::chrono::milliseconds(250);
// The link must take every picture this long before the rate rises.
constexpr auto RAISE_INTERVAL = std::chrono::milliseconds(1000);
} // namespace

int CBitRateControl::update(bool linkBusy, Clock::time_point now)
{
    if (linkBusy) {
        m_lastBusy = now;
        if (now - m_lastChange >= LOWER_INTERVAL) {
            m_kbps = std::max(MIN_KBPS, m_kbps * 3 / 4);
            m_lastChange = now;
        }
    } else if (now - m_lastBusy >= RAISE_INTERVAL && now - m_lastChange >= RAISE_INTERVAL) {
        m_kbps = std::min(MAX_KBPS, m_kbps * 11 / 10 + 1);
        m_lastChange = now;
    }
    return m_kbps;
}
