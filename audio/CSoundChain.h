// The stages between the microphone and its readers. Captured frames pass
// through them in order; the sound this side plays reaches every stage as
// the reference, resampled to the chain's rate and cut into frames, shortly
// before the microphone can hear it: held back from when it is queued, by
// as long as the playback queue holds it, so that the echo comes as late
// after its reference however the queue grows and shrinks.
#pragma once

#include "CResampler.h"
#include "ISoundStage.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CSoundChain {
public:
    using Clock = std::chrono::steady_clock;

    void add(std::unique_ptr<ISoundStage> stage);

    // Sound about to be played (16-bit mono at rate), from the thread that
    // plays it, to be heard playbackDelayMs after now.
    void reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs,
                   Clock::time_point now = Clock::now());
    // One captured frame (CHAIN_FRAME_SAMPLES) that the microphone heard
    // capturedAgoMs before now, processed in place, on the capture's thread.
    void process(int16_t *frame, int capturedAgoMs, Clock::time_point now = Clock::now());

    // Reference sound waiting beyond this is dropped (its playback is that
    // far behind the microphone anyway): one second.
    static constexpr size_t MAX_REFERENCE_SAMPLES = 48000;
    // How long before it is heard a reference frame reaches the stages: the
    // echo canceller's filter starts that far ahead of the times told, for
    // they may be late, and finds the rest of the delay itself.
    static constexpr int REFERENCE_LEAD_MS = 60;

private:
    std::vector<std::unique_ptr<ISoundStage>> m_stages;
    std::mutex m_lock;  // guards the four below
    std::unique_ptr<CResampler> m_referenceResampler;
    int32_t m_referenceRate = 0;
    std::vector<int16_t> m_reference;
    // When the waiting reference is heard: runs of samples played one after
    // another, each from its start on, oldest first.
    struct Run {
        Clock::time_point heardAt;
        size_t samples;
    };
    std::deque<Run> m_runs;
    void drop_reference(size_t samples);
    // The capture's own copy of the reference frames due, and the delay
    // until each is heard, taken under the lock and fed outside it.
    std::vector<int16_t> m_referenceFrames;
    std::vector<int> m_referenceDelaysMs;
};
