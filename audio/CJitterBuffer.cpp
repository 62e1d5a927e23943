#include "CJitterBuffer.h"

#include <algorithm>

CJitterBuffer::CJitterBuffer(int32_t sampleRate, std::unique_ptr<ITimeScale> timeScale)
    : m_rate(sampleRate),
      m_timeScale(std::move(timeScale)),
      m_estimator(sampleRate),
      m_history(static_cast<size_t>(sampleRate * FADE_OUT_MS / 1000)),
      m_fadeIn(sampleRate * FADE_IN_MS / 1000)
{
}

const std::vector<int16_t> &CJitterBuffer::arrive(const int16_t *samples, int32_t count, int32_t queued,
                                                  bool playing, Clock::time_point now)
{
    m_estimator.arrived(count, now);
    m_concealed = 0;
    m_piece.clear();
    // What waits to play with this sound, the sound the time scale holds
    // back included, is what must carry playing through the wait for the
    // next: that is what must match the target (and where playing starts).
    const int32_t level = queued + m_timeScale->held() + count;
    if (level > m_rate * CAP_MS / 1000) {
        m_lost += static_cast<uint64_t>(count);
        return m_piece;
    }
    const int32_t target = m_estimator.target();
    float speed = 1.0f;
    if (playing && queued > m_rate * STRETCH_FROM_MS / 1000) {
        if (level > target + m_rate * BAND_MS / 1000) speed = FAST;
        else if (level < target) speed = SLOW;
    }
    // Too little queued to stretch and less than the target: the queue
    // grows at once by the last sound, backwards and forwards again.
    if (playing && speed == 1.0f && level < target) mirror_history();
    m_timeScale->set_speed(speed);
    m_timeScale->write(samples, count);
    const int32_t ready = m_timeScale->available();
    if (speed != 1.0f && ready < m_rate * MIN_PIECE_MS / 1000) return m_piece;
    const size_t from = m_piece.size();
    m_piece.resize(from + static_cast<size_t>(ready));
    m_piece.resize(from + static_cast<size_t>(m_timeScale->read(m_piece.data() + from, ready)));
    const int32_t ramp = m_rate * FADE_IN_MS / 1000;
    for (size_t i = from; i < m_piece.size() && m_fadeIn > 0; ++i, --m_fadeIn)
        m_piece[i] = static_cast<int16_t>(m_piece[i] * (ramp - m_fadeIn) / ramp);
    keep_history(m_piece);
    return m_piece;
}

void CJitterBuffer::keep_history(const std::vector<int16_t> &piece)
{
    const auto count = static_cast<std::ptrdiff_t>(std::min(piece.size(), m_history.size()));
    std::move(m_history.begin() + count, m_history.end(), m_history.begin());
    std::copy(piece.end() - count, piece.end(), m_history.end() - count);
}

void CJitterBuffer::mirror_history()
{
    // The last sound queued, backwards and then forwards again: it ends
    // where it began, so the sound that comes next goes on from it.
    m_piece.insert(m_piece.end(), m_history.rbegin(), m_history.rend());
    m_piece.insert(m_piece.end(), m_history.begin(), m_history.end());
}

const std::vector<int16_t> &CJitterBuffer::conceal()
{
    m_piece.clear();
    const auto size = static_cast<int32_t>(m_history.size());
    if (m_concealed >= 2) return m_piece;
    if (m_concealed++ == 0) {
        mirror_history();
        return m_piece;
    }
    // Still nothing: backwards, fading out; what comes next fades in.
    m_fadeIn = m_rate * FADE_IN_MS / 1000;
    for (int32_t i = 0; i < size; ++i)
        m_piece.push_back(static_cast<int16_t>(m_history[static_cast<size_t>(size - 1 - i)] * (size - i) / size));
    return m_piece;
}

void CJitterBuffer::ran_dry()
{
    m_estimator.ran_dry();
    m_fadeIn = m_rate * FADE_IN_MS / 1000;
}
