// The echo canceller: adaptive filters (CAdaptiveEchoFilter) that take from
// each captured frame the echo of the played sound. They only subtract, so
// this side's speech over the peer's passes whole, and they keep learning
// while both speak. Two filters run side by side over spans placed alike:
// a short one, which learns the echo's first few ms within a second or two
// even while this side speaks, and a long one, which also takes the room's
// reverberation once it has learnt it. What the one that left less of late
// left is passed on. The spans are placed by the echo's lateness behind the
// played sound laid out on the captured frames' clock (CEchoReference): at
// first from the times told on, for the played sound is there only as long
// before it is heard as the playback queue holds it; then as measured
// (CEchoDelayEstimator), and followed to a fraction of a sample while the
// playback's clock drifts from the microphone's (CEchoDriftFollower). Until
// an echo is found there is none to take (a headset), and the frame stays
// as captured while the filters learn: they would only fit their taps to
// this side's own steady sounds where the peer's sound holds a trace of
// them.
#pragma once

#include "CAdaptiveEchoFilter.h"
#include "CEchoDelayEstimator.h"
#include "CEchoDriftFollower.h"
#include "CEchoReference.h"
#include "SoundChainFormat.h"

#include <array>
#include <cstdint>
#include <deque>

class CLinearEchoCanceller {
public:
    // A frame about to be played, untilHeardMs after the next captured
    // frame is processed.
    void reference(const int16_t *frame, int untilHeardMs) { m_reference.played(frame, untilHeardMs); }
    // A captured frame, heard capturedAgoMs ago, with the echo taken out in
    // place.
    void process(int16_t *frame, int capturedAgoMs);
    // Counts the filters' fresh starts, each at a new lateness.
    int64_t restarts() const { return m_restarts; }

    // The long filter's span: from MARGIN_MS before the echo's lateness to
    // TAIL_MS - MARGIN_MS after it (the room's reverberation). The short
    // one's: from QUICK_MARGIN_MS before it to QUICK_TAIL_MS -
    // QUICK_MARGIN_MS after, room for the lateness to be up to MARGIN_MS
    // further on than where the spans were placed.
    static constexpr int TAIL_MS = 100;
    static constexpr int MARGIN_MS = 20;
    static constexpr int QUICK_TAIL_MS = 30;
    static constexpr int QUICK_MARGIN_MS = 10;
    // What each filter left is followed over about CHOICE_FRAMES frames of
    // echo (where one of them took at least ECHO_FRAME_DB); the other one's
    // output is taken once it left SWITCH_DB (1 dB) less.
    static constexpr double CHOICE_FRAMES = 20.0;
    static constexpr double ECHO_FRAME_DB = 10.0;
    static constexpr double SWITCH_DB = 1.0;
    // The echo may come up to EARLIEST_MS before the times told say. The
    // lateness is measured on captured frames MEASURE_BEHIND_MS old, for
    // whose echo the played sound is all there.
    static constexpr int EARLIEST_MS = 40;
    static constexpr int MEASURE_BEHIND_MS = 60;

private:
    using Frame = std::array<int16_t, CHAIN_FRAME_SAMPLES>;
    CAdaptiveEchoFilter m_quick{QUICK_TAIL_MS}, m_long{TAIL_MS};
    // The smoothed mean square each left, and which one's output is passed.
    double m_quickLeft = 0.0, m_longLeft = 0.0;
    bool m_longChosen = false;
    CEchoReference m_reference;
    CEchoDelayEstimator m_estimator;
    CEchoDriftFollower m_drift;
    std::deque<Frame> m_captured;  // the last MEASURE_BEHIND_MS
    int64_t m_runs = 0, m_restarts = 0;
    // Samples: the long filter's span starts MARGIN_MS before it.
    int32_t m_lateness = chain_samples(MARGIN_MS);
    void reset_filters();
    // Cancels with both filters and leaves the chosen one's output in frame.
    void cancel(int16_t *frame, bool found);
};
