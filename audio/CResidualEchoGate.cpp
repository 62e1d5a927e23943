#include "CResidualEchoGate.h"

#include "SoundChainFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// Mean square level in dB (0 dB: a mean square of 1).
double level_db(double energy, int32_t count) { return 10.0 * std::log10(energy / count + 1e-9); }

// The running means follow about the last 100 echo frames (a second).
constexpr double LEARNING_RATE = 0.01;
// Echo frames seen before the expected echo is trusted.
constexpr int ECHO_FRAMES_TO_LEARN = 50;
// The echo's loudness spreads around its mean: its upper edge, in spreads.
constexpr double SPREADS = 1.0;

} // namespace

void CResidualEchoGate::reference(const int16_t *frame, int32_t count)
{
    const double db = level_db(samples_energy(frame, count), count);
    m_history[m_now] = std::max(m_history[m_now], db);
    if (db >= QUIET_DB) m_framesSincePeerSound = 0;
}

double CResidualEchoGate::reference_db(int framesBack) const
{
    // A frame either side: the echo's lateness is not a whole number of frames.
    double loudest = 0.0;
    for (int back = std::max(framesBack - 1, 0); back <= std::min(framesBack + 1, ECHO_FRAMES - 1); ++back)
        loudest = std::max(loudest, m_history[(m_now - back + ECHO_FRAMES) % ECHO_FRAMES]);
    return loudest;
}

void CResidualEchoGate::learn_echo(double capturedDb)
{
    for (int back = 0; back < ECHO_FRAMES; ++back) {
        const double referenceDb = reference_db(back);
        if (referenceDb < QUIET_DB) continue;  // no echo of it to compare with
        const double difference = capturedDb - referenceDb;
        Lateness &l = m_lateness[back];
        if (l.frames >= ECHO_FRAMES_TO_LEARN) {
            // Far louder than this room's echo: this side's own sound, which
            // the canceller took too; it must not teach the echo's level.
            const double spread = std::sqrt(std::max(l.meanSquareDb - l.meanDb * l.meanDb, 0.0));
            if (difference > l.meanDb + 3 * spread + 3.0) continue;
        }
        const double rate = std::max(LEARNING_RATE, 1.0 / (l.frames + 1));
        l.meanDb += (difference - l.meanDb) * rate;
        l.meanSquareDb += (difference * difference - l.meanSquareDb) * rate;
        ++l.frames;
    }
}

bool CResidualEchoGate::expected_echo_db(double &levelDb) const
{
    int best = -1;
    double bestVariance = 1e300;
    for (int back = 0; back < ECHO_FRAMES; ++back) {
        const Lateness &l = m_lateness[back];
        const double variance = l.meanSquareDb - l.meanDb * l.meanDb;
        if (l.frames >= ECHO_FRAMES_TO_LEARN && variance < bestVariance) {
            bestVariance = variance;
            best = back;
        }
    }
    if (best < 0) return false;
    levelDb = reference_db(best) + m_lateness[best].meanDb + SPREADS * std::sqrt(std::max(bestVariance, 0.0));
    return true;
}

void CResidualEchoGate::process(const int16_t *captured, int16_t *frame, int32_t count)
{
    if (m_framesSincePeerSound < ECHO_FRAMES) ++m_framesSincePeerSound;
    if (m_framesSinceCancelled < TRUST_FRAMES) ++m_framesSinceCancelled;
    const bool peerSounding = m_framesSincePeerSound < ECHO_FRAMES;

    const double capturedDb = level_db(samples_energy(captured, count), count);
    const double leftDb = level_db(samples_energy(frame, count), count) - capturedDb;
    double echoDb = 0.0;
    const bool echoKnown = expected_echo_db(echoDb);
    if (!peerSounding) {
        m_closed = false;  // nothing to cancel
    } else if (capturedDb < QUIET_DB) {
        // Nothing said: what is left is the echo's tail, or the canceller's
        // own comfort noise.
        m_closed = true;
    } else {
        if (echoKnown) {
            // Louder than the echo can be: this side speaks, and what the
            // canceller left of the frame is what it has to say. Just above
            // the echo's level, only if the canceller kept most of it; at
            // any level, while it is seen to take the echo.
            if (m_framesSinceCancelled < TRUST_FRAMES)
                m_closed = capturedDb < echoDb + ABOVE_ECHO_DB && leftDb < KEPT_DB;
            else
                m_closed = capturedDb < echoDb || (capturedDb < echoDb + ABOVE_ECHO_DB && leftDb < KEPT_DB);
        } else if (leftDb < CLOSE_DB) {
            m_closed = true;
        } else if (leftDb >= OPEN_DB) {
            m_closed = false;
        }
        if (leftDb < PURE_ECHO_DB) {
            learn_echo(capturedDb);
            m_framesSinceCancelled = 0;
        }
    }
    // Across the frame from the last gain to the new one: no step, no click.
    const float target = m_closed ? CLOSED_GAIN : 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float gain = m_gain + (target - m_gain) * float(i + 1) / float(count);
        frame[i] = static_cast<int16_t>(float(frame[i]) * gain);
    }
    m_gain = target;
    m_now = (m_now + 1) % ECHO_FRAMES;
    m_history[m_now] = 0.0;
}
