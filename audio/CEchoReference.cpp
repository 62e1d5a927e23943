#include "CEchoReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

CEchoReference::CEchoReference()
    : m_ring(static_cast<size_t>(chain_samples(BEHIND_MS + AHEAD_MS) + CHAIN_FRAME_SAMPLES), 0)
{
}

void CEchoReference::played(const int16_t *frame, int untilHeardMs)
{
    if (m_waiting.size() >= static_cast<size_t>(AHEAD_MS / 10)) return;  // far more than is played
    Waiting &waiting = m_waiting.emplace_back();
    std::copy(frame, frame + CHAIN_FRAME_SAMPLES, waiting.samples.begin());
    waiting.untilHeardMs = untilHeardMs;
}

void CEchoReference::write(int64_t from, const int16_t *samples)
{
    for (int32_t i = 0; i < CHAIN_FRAME_SAMPLES; ++i) at(from + i) = samples[i];
}

void CEchoReference::captured(int capturedAgoMs)
{
    m_now += CHAIN_FRAME_SAMPLES;
    // The frame that left the kept past is silence again, for the future
    // that takes its place.
    const int64_t gone = m_now - chain_samples(BEHIND_MS) - CHAIN_FRAME_SAMPLES;
    if (gone >= 0)
        for (int32_t i = 0; i < CHAIN_FRAME_SAMPLES; ++i) at(gone + i) = 0;
    for (const Waiting &frame : m_waiting) {
        const int64_t heard = m_now + chain_samples(frame.untilHeardMs + capturedAgoMs);
        int64_t from = heard;
        if (m_runEnd >= 0 && m_runEnd > m_now - chain_samples(JOIN_MS)) {
            // Still playing: the frame goes on from its run, unless its
            // times have stayed far from it.
            from = m_runEnd;
            const int64_t off = heard - m_runEnd;
            if (std::abs(off) <= chain_samples(JOIN_MS)) {
                m_offs.clear();
            } else {
                m_offs.push_back(off);
                if (m_offs.size() >= FRAMES_TO_MOVE) {
                    std::nth_element(m_offs.begin(), m_offs.begin() + FRAMES_TO_MOVE / 2, m_offs.end());
                    from += m_offs[FRAMES_TO_MOVE / 2];
                    ++m_runs;
                    m_offs.clear();
                }
            }
        } else {
            m_offs.clear();  // playing stopped: a new run, where its time says
            ++m_runs;
        }
        if (from < 0 || from < gone + CHAIN_FRAME_SAMPLES || from + CHAIN_FRAME_SAMPLES > m_now + chain_samples(AHEAD_MS)) {
            m_runEnd = -1;  // out of what is kept
            continue;
        }
        write(from, frame.samples.data());
        m_runEnd = from + CHAIN_FRAME_SAMPLES;
    }
    m_waiting.clear();
}

void CEchoReference::read(int32_t back, int32_t count, int16_t *out) const
{
    const int64_t from = m_now - back;
    const auto size = static_cast<int64_t>(m_ring.size());
    for (int32_t i = 0; i < count; ++i) {
        const int64_t t = from + i;
        const bool kept = t >= 0 && t > m_now - chain_samples(BEHIND_MS) - CHAIN_FRAME_SAMPLES &&
                          t < m_now + chain_samples(AHEAD_MS);
        out[i] = kept ? m_ring[static_cast<size_t>(t % size)] : int16_t{0};
    }
}

void CEchoReference::read(double back, int32_t count, int16_t *out) const
{
    // Sample i lies u of the way from around[i + 1] to around[i + 2] (the
    // whole samples either side of it); one more either side shapes the
    // curve.
    const double whole = std::floor(back);
    const double u = 1.0 - (back - whole);
    std::array<int16_t, CHAIN_FRAME_SAMPLES + 3> around;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, CHAIN_FRAME_SAMPLES);
        read(static_cast<int32_t>(whole) + 2 - done, n + 3, around.data());
        for (int32_t i = 0; i < n; ++i) {
            const double a = around[static_cast<size_t>(i)], b = around[static_cast<size_t>(i) + 1],
                         c = around[static_cast<size_t>(i) + 2], d = around[static_cast<size_t>(i) + 3];
            const double y = b + 0.5 * u * (c - a + u * (2 * a - 5 * b + 4 * c - d + u * (3 * (b - c) + d - a)));
            out[done + i] = static_cast<int16_t>(std::lround(std::clamp(y, -32768.0, 32767.0)));
        }
        done += n;
    }
}
