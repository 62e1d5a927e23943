#include "CEchoDriftFollower.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// The running sums forget over about a second of frames.
constexpr double FORGET = 0.98;
// A peak followed must correlate at least this well.
constexpr double LEAST_CORRELATION = 0.3;
// Of the distance to the measured lateness, the share the offset moves each check.
constexpr double FOLLOW = 0.5;

} // namespace

CEchoDriftFollower::CEchoDriftFollower() : m_correlation(2 * REACH + 1, 0.0) {}

int32_t CEchoDriftFollower::centre(int32_t coarse) const
{
    return m_anchored ? static_cast<int32_t>(std::lround(m_anchor + m_offset)) : coarse;
}

void CEchoDriftFollower::restart()
{
    m_anchored = false;
    m_offset = m_step = 0.0;
}

void CEchoDriftFollower::add(const int16_t *captured, const int16_t *around, int32_t count, int32_t lateness)
{
    if (m_anchored && m_centred && std::abs(lateness - m_centre) <= REACH) {
        // Followed by a few samples: the sums move with their latenesses
        // (a later centre puts each lateness one place further on).
        const auto by = static_cast<std::ptrdiff_t>(lateness - m_centre);
        if (by > 0) {
            std::move_backward(m_correlation.begin(), m_correlation.end() - by, m_correlation.end());
            std::fill(m_correlation.begin(), m_correlation.begin() + by, 0.0);
        } else if (by < 0) {
            std::move(m_correlation.begin() - by, m_correlation.end(), m_correlation.begin());
            std::fill(m_correlation.end() + by, m_correlation.end(), 0.0);
        }
        m_centre = lateness;
    } else if (!m_centred || lateness != m_centre) {
        // Around another coarse lateness: the sums start anew.
        m_centred = true;
        m_centre = lateness;
        std::fill(m_correlation.begin(), m_correlation.end(), 0.0);
        m_capturedEnergy = m_playedEnergy = 0.0;
        m_frames = 0;
    }
    for (double &c : m_correlation) c *= FORGET;
    m_capturedEnergy *= FORGET;
    m_playedEnergy *= FORGET;
    for (int32_t i = 0; i < count; ++i) {
        m_capturedEnergy += double(captured[i]) * captured[i];
        m_playedEnergy += double(around[i + REACH]) * around[i + REACH];
    }
    for (int32_t j = 0; j <= 2 * REACH; ++j) {
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i) sum += double(captured[i]) * around[i + j];
        m_correlation[static_cast<size_t>(j)] += sum;
    }
    m_offset += m_step;
    ++m_time;
    if (++m_frames % CHECK_FRAMES == 0) check();
}

void CEchoDriftFollower::check()
{
    // around[i + j] was played lateness + REACH - j before captured[i].
    size_t best = 0;
    for (size_t j = 1; j < m_correlation.size(); ++j)
        if (m_correlation[j] > m_correlation[best]) best = j;
    if (best == 0 || best + 1 == m_correlation.size()) return;
    if (m_correlation[best] < LEAST_CORRELATION * std::sqrt(m_capturedEnergy * m_playedEnergy)) return;
    const double a = m_correlation[best - 1], b = m_correlation[best], c = m_correlation[best + 1];
    const double denominator = a - 2 * b + c;
    const double j = double(best) + (denominator < 0 ? 0.5 * (a - c) / denominator : 0.0);
    const double lateness = double(m_centre) + REACH - j;
    if (!m_anchored) {
        m_anchored = true;
        m_anchor = lateness;
        m_seen.clear();
    }
    m_seen.push_back({double(m_time), lateness});
    if (m_seen.size() > FIT_CHECKS) m_seen.pop_front();
    // The line through the latenesses seen: where the echo is now, and how
    // fast it moves, with the noise of each measure averaged out.
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (const auto &[t, l] : m_seen) {
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double n = double(m_seen.size());
    const double spread = stt - st * st / n;
    const double rate = m_seen.size() >= 4 && spread > 0 ? (stl - st * sl / n) / spread : 0.0;
    const double now = sl / n + rate * (double(m_time) - st / n);
    m_step = rate + FOLLOW * (now - m_anchor - m_offset) / CHECK_FRAMES;
}
