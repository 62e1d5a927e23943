#include "CAudioProcessing.h"

#include "SoundChainFormat.h"
#include "error/Errors.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

CAudioProcessing::CAudioProcessing()
{
    // WebRTC's own echo canceller stays off: the suppression after its
    // filter held back this side's speech whenever the peer spoke too
    // (double talk), where the linear canceller only subtracts the echo.
    m_processing.reset(webrtc::AudioProcessing::Create());
    CHECK(CBoolError, !m_processing);
    const webrtc::StreamConfig mono(CHAIN_RATE, 1);
    const webrtc::ProcessingConfig streams = {{mono, mono, mono, mono}};
    CHECK(CBoolError, m_processing->Initialize(streams) != webrtc::AudioProcessing::kNoError);
    // No noise suppression: it takes a steady sound (a tone, a fan) for
    // noise and goes on removing its band from the speech that follows,
    // enough for the recogniser to hear "ten years" for "ten meters".
    CHECK(CBoolError, m_processing->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError);
}

CAudioProcessing::~CAudioProcessing() = default;

void CAudioProcessing::reference(const int16_t *frame, int playbackDelayMs)
{
    m_canceller.reference(frame, playbackDelayMs);
    m_gate.reference(frame, CHAIN_FRAME_SAMPLES);
}

void CAudioProcessing::process(int16_t *frame, int capturedAgoMs)
{
    // The gate compares the frame before and after cancelling.
    int16_t captured[CHAIN_FRAME_SAMPLES];
    std::copy(frame, frame + CHAIN_FRAME_SAMPLES, captured);
    const int64_t restarts = m_canceller.restarts();
    m_canceller.process(frame, capturedAgoMs);
    if (m_canceller.restarts() != restarts) m_gate.canceller_restarted();

    webrtc::AudioFrame filtered;
    filtered.sample_rate_hz_ = CHAIN_RATE;
    filtered.num_channels_ = 1;
    filtered.samples_per_channel_ = CHAIN_FRAME_SAMPLES;
    std::copy(frame, frame + CHAIN_FRAME_SAMPLES, filtered.data_);
    CHECK(CBoolError, m_processing->ProcessStream(&filtered) != webrtc::AudioProcessing::kNoError);
    m_gate.process(captured, filtered.data_, CHAIN_FRAME_SAMPLES);
    std::copy(filtered.data_, filtered.data_ + CHAIN_FRAME_SAMPLES, frame);
}
