#include "CJitterEstimator.h"

#include <algorithm>

CJitterEstimator::CJitterEstimator(int32_t sampleRate)
    : m_rate(sampleRate), m_target(sampleRate * START_MS / 1000)
{
}

void CJitterEstimator::arrived(int32_t count, Clock::time_point now)
{
    if (!m_any) {
        m_any = true;
        m_first = now;
        m_last = now;
    }
    // A piece that comes whole is as late as its first sample.
    const double since = std::chrono::duration<double>(now - m_first).count() * m_rate;
    m_arrivals.push_back({now, since - static_cast<double>(m_received)});
    m_received += count;
    while (now - m_arrivals.front().at > std::chrono::milliseconds(WINDOW_MS)) m_arrivals.pop_front();

    const auto [earliest, latest] = std::minmax_element(
        m_arrivals.begin(), m_arrivals.end(),
        [](const Arrival &a, const Arrival &b) { return a.lateness < b.lateness; });
    // A path that was this uneven can be as late again by as much, up to
    // HEADROOM_MS: load on either side spreads what it delays.
    const double spread = latest->lateness - earliest->lateness;
    const double needed = spread + std::min(spread, m_rate * HEADROOM_MS / 1000.0) + m_rate * MARGIN_MS / 1000.0;
    const double elapsed = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    const double fallen = m_target - elapsed * m_rate * FALL_MS_PER_S / 1000.0;
    const double target = std::max(needed, fallen);
    m_target = static_cast<int32_t>(
        std::clamp(target, m_rate * FLOOR_MS / 1000.0, m_rate * CAP_MS / 1000.0));
}

void CJitterEstimator::ran_dry()
{
    m_target = std::min(m_target + m_rate * RAISE_MS / 1000, m_rate * CAP_MS / 1000);
}
