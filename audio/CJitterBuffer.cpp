#include "CJitterBuffer.h"

#include <algorithm>
#include <cstdlib>

CJitterBuffer::CJitterBuffer(int32_t sampleRate, std::unique_ptr<ITimeScale> timeScale)
    : m_rate(sampleRate),
      m_timeScale(std::move(timeScale)),
      m_estimator(sampleRate),
      m_bridge(sampleRate),
      m_history(static_cast<size_t>(sampleRate * HISTORY_MS / 1000)),
      m_fadeIn(sampleRate * FADE_IN_MS / 1000)
{
}

const std::vector<int16_t> &CJitterBuffer::arrive(const int16_t *samples, int32_t count, int32_t queued,
                                                  bool playing, Clock::time_point now)
{
    m_estimator.arrived(count, now);
    m_lastCount = count;
    m_concealed = false;
    m_piece.clear();
    // What waits to play when sound arrives, the sound the time scale holds
    // back with it, is what carried playing through the wait for it: that
    // is what must match the target.
    const int32_t waiting = queued + m_timeScale->held();
    if (waiting + count > m_rate * CAP_MS / 1000) {
        m_lost += static_cast<uint64_t>(count);
        return m_piece;
    }
    const int32_t target = this->target();
    float speed = 1.0f;
    if (playing && queued > m_rate * STRETCH_FROM_MS / 1000) {
        if (waiting > target + m_rate * BAND_MS / 1000) speed = FAST;
        else if (waiting < target) speed = SLOW;
    }
    m_timeScale->set_speed(speed);
    m_timeScale->write(samples, count);
    const int32_t ready = m_timeScale->available();
    if (speed != 1.0f && ready < m_rate * MIN_PIECE_MS / 1000) return m_piece;
    m_piece.resize(static_cast<size_t>(ready));
    m_piece.resize(static_cast<size_t>(m_timeScale->read(m_piece.data(), ready)));
    const int32_t excess = waiting - target - m_rate * BAND_MS / 1000;
    if (m_join) {
        m_join = false;
        m_bridge.join(m_history, m_piece, m_rate * FADE_OUT_MS / 1000);
    } else if (shorten_due(waiting - target, now) && speed == 1.0f && excess > 0) {
        shorten(excess);
    }
    const int32_t ramp = m_rate * FADE_IN_MS / 1000;
    for (size_t i = 0; i < m_piece.size() && m_fadeIn > 0; ++i, --m_fadeIn)
        m_piece[i] = static_cast<int16_t>(m_piece[i] * (ramp - m_fadeIn) / ramp);
    keep_history(m_piece);
    return m_piece;
}

bool CJitterBuffer::shorten_due(int32_t aboveTarget, Clock::time_point now)
{
    if (m_lowSince == Clock::time_point()) m_lowSince = now;
    m_lowest = std::min(m_lowest, aboveTarget);
    if (now - m_lowSince >= std::chrono::milliseconds(LOW_WINDOW_MS)) {
        if (m_lowest > m_rate * BAND_MS / 1000) m_shortenDue = true;
        m_lowest = INT32_MAX;
        m_lowSince = now;
    }
    return m_shortenDue;
}

void CJitterBuffer::shorten(int32_t excess)
{
    const int32_t most = std::min(excess, static_cast<int32_t>(m_piece.size()) - 1);
    int32_t cut = m_bridge.join(m_history, m_piece, most);
    if (cut == 0) {
        // No period to leave out: only a quiet piece is cut, at its start.
        int32_t peak = 0;
        for (int16_t sample : m_piece) peak = std::max(peak, std::abs(int32_t{sample}));
        if (peak < CPitchBridge::QUIET_PEAK && most > 0) {
            cut = std::min(most, static_cast<int32_t>(m_piece.size()) / 2);
            m_piece.erase(m_piece.begin(), m_piece.begin() + cut);
        }
    }
    if (cut > 0) m_shortenDue = false;
}

void CJitterBuffer::keep_history(const std::vector<int16_t> &piece)
{
    // A piece shorter than the history pushes out only as many of the oldest samples; a longer one
    // replaces it all.
    const auto count = static_cast<std::ptrdiff_t>(std::min(piece.size(), m_history.size()));
    std::move(m_history.begin() + count, m_history.end(), m_history.begin());
    std::copy(piece.end() - count, piece.end(), m_history.end() - count);
}

const std::vector<int16_t> &CJitterBuffer::conceal()
{
    m_piece.clear();
    if (m_concealed) return m_piece;
    m_concealed = true;
    m_fadeIn = m_rate * FADE_IN_MS / 1000;
    const int32_t size = m_rate * FADE_OUT_MS / 1000;
    const size_t end = m_history.size();
    for (int32_t i = 0; i < size; ++i)
        m_piece.push_back(static_cast<int16_t>(m_history[end - 1 - static_cast<size_t>(i)] * (size - i) / size));
    return m_piece;
}

const std::vector<int16_t> &CJitterBuffer::expand()
{
    m_piece.clear();
    if (m_concealed) return m_piece;
    m_concealed = true;
    m_join = true;
    m_piece = m_bridge.expand(m_history, m_rate * FADE_OUT_MS / 1000);
    keep_history(m_piece);
    return m_piece;
}

void CJitterBuffer::ran_dry()
{
    m_estimator.ran_dry();
    m_fadeIn = m_rate * FADE_IN_MS / 1000;
    // Silence came after the bridge: the late sound follows it whole.
    m_join = false;
}
