// The sound chain's processing stage: a linear echo canceller
// (CLinearEchoCanceller), WebRTC's high-pass filter, and a gate for what
// the canceller leaves of the echo (CResidualEchoGate). Without reference
// sound the canceller removes nothing and only the filter acts.
#pragma once

#include "CLinearEchoCanceller.h"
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
    CLinearEchoCanceller m_canceller;
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    CResidualEchoGate m_gate;
};
