// The stages between the microphone and its readers. Captured frames pass
// through them in order; the sound this side plays reaches every stage as
// the reference, resampled to the chain's rate and cut into frames, before
// the captured frame that follows it.
#pragma once

#include "CResampler.h"
#include "ISoundStage.h"

#include <memory>
#include <mutex>
#include <vector>

class CSoundChain {
public:
    void add(std::unique_ptr<ISoundStage> stage);

    // Sound about to be played (16-bit mono at rate), from the thread that
    // plays it; kept until the next captured frame.
    void reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs);
    // One captured frame (CHAIN_FRAME_SAMPLES) that the microphone heard
    // capturedAgoMs ago, processed in place, on the capture's thread.
    void process(int16_t *frame, int capturedAgoMs);

    // Reference sound waiting beyond this is dropped (its playback is that
    // far behind the microphone anyway): one second.
    static constexpr size_t MAX_REFERENCE_SAMPLES = 48000;

private:
    std::vector<std::unique_ptr<ISoundStage>> m_stages;
    std::mutex m_lock;  // guards the four below
    std::unique_ptr<CResampler> m_referenceResampler;
    int32_t m_referenceRate = 0;
    std::vector<int16_t> m_reference;
    int m_playbackDelayMs = 0;
    // The capture's own copy of the reference frames, taken under the lock
    // and fed to the stages outside it.
    std::vector<int16_t> m_referenceFrames;
};
