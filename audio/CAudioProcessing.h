// The echo canceller and high-pass filter of WebRTC's audio processing, as
// one stage of the sound chain. The echo canceller runs with its extended
// filter and finds the echo's delay itself (the delay it is told is a
// start); without reference sound it removes nothing and only the filter
// acts. What it leaves of the echo passes a gate (CResidualEchoGate).
#pragma once

#include "CResidualEchoGate.h"
#include "ISoundStage.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

class CAudioProcessing : public ISoundStage {
public:
    CAudioProcessing();
    ~CAudioProcessing() override;

    void reference(const int16_t *frame, int playbackDelayMs) override;
    void process(int16_t *frame, int capturedAgoMs) override;

private:
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    CResidualEchoGate m_gate;
    // Reference frames over which the told delay is averaged.
    static constexpr int DELAY_SMOOTHING = 32;
    int m_delayMs = -1;  // none told yet
};
