#include "CJitterBuffer.h"

#include <algorithm>

CJitterBuffer::CJitterBuffer(int32_t sampleRate, std::unique_ptr<ITimeScale> timeScale)
    : m_rate(sampleRate),
      m_timeScale(std::move(timeScale)),
      m_estimator(sampleRate),
      m_history(static_cast<size_t>(sampleRate * FADE_OUT_MS / 1000))
{
}

void CJitterBuffer::push(const int16_t *samples, int32_t count, Clock::time_point now)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_estimator.arrived(count, now);
    m_queue.insert(m_queue.end(), samples, samples + count);
    const size_t cap = static_cast<size_t>(m_rate) * CAP_MS / 1000;
    if (m_queue.size() > cap) {
        const size_t over = m_queue.size() - cap;
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(over));
        m_lost += over;
    }
}

int32_t CJitterBuffer::level_locked() const
{
    return static_cast<int32_t>(m_queue.size()) + m_timeScale->available();
}

void CJitterBuffer::pull(int16_t *out, int32_t count)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t level = level_locked();
    const int32_t target = m_estimator.target();
    if (!m_playing) {
        if (level == 0 || level < target) return conceal(out, count);
        m_playing = true;
        m_fadeIn = m_rate * FADE_IN_MS / 1000;
        m_concealed = 0;
    }
    // The level falls between arrivals and rises with each: what must match
    // the target is its peak, the level right after sound came.
    m_levels.push_back(level);
    while (m_levels.size() > 1 && static_cast<int32_t>(m_levels.size()) * count > m_rate * PEAK_MS / 1000) m_levels.pop_front();
    const int32_t peak = *std::max_element(m_levels.begin(), m_levels.end());
    const int32_t band = m_rate * BAND_MS / 1000;
    float speed = 1.0f;
    if (peak > target + band) speed = FAST;
    else if (peak < target) speed = SLOW;
    m_timeScale->set_speed(speed);

    // Feed the time scale a little at a time until it has enough to give.
    while (m_timeScale->available() < count && !m_queue.empty()) {
        const size_t step = std::min(m_queue.size(), static_cast<size_t>(count));
        m_feed.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(step));
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(step));
        m_timeScale->write(m_feed.data(), static_cast<int32_t>(step));
    }
    int32_t got = m_timeScale->read(out, count);
    if (got < count) {
        m_timeScale->drain();
        got += m_timeScale->read(out + got, count - got);
    }
    for (int32_t i = 0; i < got && m_fadeIn > 0; ++i, --m_fadeIn) {
        const int32_t ramp = m_rate * FADE_IN_MS / 1000;
        out[i] = static_cast<int16_t>(out[i] * (ramp - m_fadeIn) / ramp);
    }
    keep_history(out, got);
    if (got < count) {
        ++m_gaps;
        m_playing = false;
        m_levels.clear();
        conceal(out + got, count - got);
    }
}

void CJitterBuffer::keep_history(const int16_t *played, int32_t count)
{
    const auto size = static_cast<int32_t>(m_history.size());
    if (count >= size) {
        std::copy(played + count - size, played + count, m_history.begin());
        return;
    }
    std::move(m_history.begin() + count, m_history.end(), m_history.begin());
    std::copy(played, played + count, m_history.end() - count);
}

void CJitterBuffer::conceal(int16_t *out, int32_t count)
{
    // The last sound played, backwards from its end, fading out: it goes on
    // from the same value, so there is no step to click.
    const auto size = static_cast<int32_t>(m_history.size());
    for (int32_t i = 0; i < count; ++i) {
        if (m_concealed >= size) {
            out[i] = 0;
            continue;
        }
        const int16_t mirrored = m_history[static_cast<size_t>(size - 1 - m_concealed)];
        out[i] = static_cast<int16_t>(mirrored * (size - m_concealed) / size);
        ++m_concealed;
    }
}

uint64_t CJitterBuffer::lost() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost;
}

unsigned CJitterBuffer::gaps() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_gaps;
}

int32_t CJitterBuffer::level() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return level_locked();
}

int32_t CJitterBuffer::target() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_estimator.target();
}
