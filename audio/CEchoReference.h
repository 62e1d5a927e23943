// The played sound laid out on the captured frames' own clock, for a linear
// echo canceller: sample n of it is what was played when the microphone
// heard its sample n, as far as the times told say. A frame's time only
// places a new run of played sound; the frames that follow it join on
// sample for sample, for a canceller's filter holds the echo at a fixed
// lateness, and the times wobble by a few milliseconds and now and then
// jump by tens. A run ends when playing has stopped for a while; it moves
// only when the times stay far from it (the playback's clock drifts from
// the microphone's). Where nothing was played is silence.
#pragma once

#include "SoundChainFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CEchoReference {
public:
    CEchoReference();

    // A frame about to be played, untilHeardMs after the next captured
    // frame is processed.
    void played(const int16_t *frame, int untilHeardMs);
    // The next captured frame, heard capturedAgoMs before it is processed:
    // places the frames played since the last one, and moves on by a frame.
    void captured(int capturedAgoMs);
    // count samples of the played sound from the current captured frame's
    // first sample less back (silence where nothing was or is yet).
    void read(int32_t back, int32_t count, int16_t *out) const;
    // The same from a fraction of a sample further back, between samples by
    // cubic interpolation.
    void read(double back, int32_t count, int16_t *out) const;
    // Counts the runs placed by their times: each may put the echo at
    // another lateness.
    int64_t runs() const { return m_runs; }

    // How far the frames' times may be from their run, and for how many
    // frames in a row they may be further, before the run moves to them.
    static constexpr int JOIN_MS = 100;
    static constexpr int FRAMES_TO_MOVE = 10;
    // How much played sound is kept: behind the current frame, and ahead.
    static constexpr int BEHIND_MS = 800;
    static constexpr int AHEAD_MS = 800;

private:
    std::vector<int16_t> m_ring;  // by sample time, modulo its size
    int64_t m_now = -CHAIN_FRAME_SAMPLES;  // the current captured frame's first sample
    int64_t m_runEnd = -1;  // where the current run goes on; none yet
    int64_t m_runs = 0;
    std::vector<int64_t> m_offs;  // how far the frames' times were from the run, while too far
    struct Waiting {
        std::array<int16_t, CHAIN_FRAME_SAMPLES> samples;
        int untilHeardMs;
    };
    std::vector<Waiting> m_waiting;  // played since the last captured frame
    void write(int64_t at, const int16_t *samples);
    int16_t &at(int64_t sample) { return m_ring[static_cast<size_t>(sample % static_cast<int64_t>(m_ring.size()))]; }
};
