// speexdsp's echo canceller: an adaptive filter that takes from each
// captured frame the echo of the played sound, modelled as the played
// samples of a short span, each at its own gain. It only subtracts, so this
// side's speech over the peer's passes whole, and it keeps learning while
// both speak. The span is placed by the echo's lateness behind the played
// sound laid out on the captured frames' clock (CEchoReference): at first
// from the times told on, for the played sound is there only as long
// before it is heard as the playback queue holds it; then as measured
// (CEchoDelayEstimator), and followed to a fraction of a sample while the
// playback's clock drifts from the microphone's (CEchoDriftFollower). Until
// an echo is found there is none to take (a headset), and the frame stays
// as captured while the filter learns: it would only fit its taps to this
// side's own steady sounds where the peer's sound holds a trace of them.
#pragma once

#include "CEchoDelayEstimator.h"
#include "CEchoDriftFollower.h"
#include "CEchoReference.h"
#include "SoundChainFormat.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

struct SpeexEchoState_;

class CLinearEchoCanceller {
public:
    CLinearEchoCanceller();
    ~CLinearEchoCanceller();

    // A frame about to be played, untilHeardMs after the next captured
    // frame is processed.
    void reference(const int16_t *frame, int untilHeardMs) { m_reference.played(frame, untilHeardMs); }
    // A captured frame, heard capturedAgoMs ago, with the echo taken out in
    // place.
    void process(int16_t *frame, int capturedAgoMs);
    // Counts the filter's fresh starts, each at a new lateness.
    int64_t restarts() const { return m_restarts; }

    // The filter's span: from MARGIN_MS before the echo's lateness to
    // TAIL_MS - MARGIN_MS after it (the room's reverberation).
    static constexpr int TAIL_MS = 100;
    static constexpr int MARGIN_MS = 20;
    // The echo may come up to EARLIEST_MS before the times told say. The
    // lateness is measured on captured frames MEASURE_BEHIND_MS old, for
    // whose echo the played sound is all there.
    static constexpr int EARLIEST_MS = 40;
    static constexpr int MEASURE_BEHIND_MS = 60;

private:
    struct Destroy {
        void operator()(SpeexEchoState_ *state) const;
    };
    std::unique_ptr<SpeexEchoState_, Destroy> m_state;
    CEchoReference m_reference;
    CEchoDelayEstimator m_estimator;
    CEchoDriftFollower m_drift;
    std::deque<std::array<int16_t, CHAIN_FRAME_SAMPLES>> m_captured;  // the last MEASURE_BEHIND_MS
    int64_t m_runs = 0, m_restarts = 0;
    // Samples: the filter's span starts MARGIN_MS before it.
    int32_t m_lateness = chain_samples(MARGIN_MS);
    void reset_filter();
};
