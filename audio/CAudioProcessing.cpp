#include "CAudioProcessing.h"

#include "SoundChainFormat.h"
#include "error/Errors.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace {

void fill_frame(webrtc::AudioFrame &frame, const int16_t *samples)
{
    frame.sample_rate_hz_ = CHAIN_RATE;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = CHAIN_FRAME_SAMPLES;
    std::copy(samples, samples + CHAIN_FRAME_SAMPLES, frame.data_);
}

} // namespace

CAudioProcessing::CAudioProcessing()
{
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    m_processing.reset(webrtc::AudioProcessing::Create(config));
    CHECK(CBoolError, !m_processing);
    using webrtc::AudioProcessing;
    // Both directions at the chain's rate from the first frame on: the
    // played sound may come before anything is captured.
    const webrtc::StreamConfig mono(CHAIN_RATE, 1);
    const webrtc::ProcessingConfig streams = {{mono, mono, mono, mono}};
    CHECK(CBoolError, m_processing->Initialize(streams) != AudioProcessing::kNoError);
    CHECK(CBoolError, m_processing->echo_cancellation()->enable_drift_compensation(false) != AudioProcessing::kNoError);
    // Its own suppression low: at higher levels it holds back this side's
    // speech in double talk, and the gate after it mutes what it leaves of
    // echo alone.
    CHECK(CBoolError, m_processing->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression) != AudioProcessing::kNoError);
    CHECK(CBoolError, m_processing->echo_cancellation()->Enable(true) != AudioProcessing::kNoError);
    // No noise suppression: it takes a steady sound (a tone, a fan) for
    // noise and goes on removing its band from the speech that follows,
    // enough for the recogniser to hear "ten years" for "ten meters".
    CHECK(CBoolError, m_processing->high_pass_filter()->Enable(true) != AudioProcessing::kNoError);
}

CAudioProcessing::~CAudioProcessing() = default;

void CAudioProcessing::reference(const int16_t *frame, int playbackDelayMs)
{
    webrtc::AudioFrame played;
    fill_frame(played, frame);
    CHECK(CBoolError, m_processing->ProcessReverseStream(&played) != webrtc::AudioProcessing::kNoError);
    m_gate.reference(frame, CHAIN_FRAME_SAMPLES);
    // Each frame comes about the chain's lead before it is heard, give or
    // take a captured frame's age; the canceller wants the path's delay,
    // which moves slowly: a running mean.
    m_delayMs = m_delayMs < 0 ? playbackDelayMs : m_delayMs + (playbackDelayMs - m_delayMs) / DELAY_SMOOTHING;
}

void CAudioProcessing::process(int16_t *frame, int capturedAgoMs)
{
    webrtc::AudioFrame captured;
    fill_frame(captured, frame);
    // The echo's delay from the reference to this frame: until the sound is
    // heard, and since the microphone heard it. The processing refuses
    // delays above half a second.
    const int delayMs = std::max(m_delayMs, 0) + capturedAgoMs;
    m_processing->set_stream_delay_ms(std::min(delayMs, 500));
    CHECK(CBoolError, m_processing->ProcessStream(&captured) != webrtc::AudioProcessing::kNoError);
    // The gate compares the frame before and after cancelling.
    m_gate.process(frame, captured.data_, CHAIN_FRAME_SAMPLES);
    std::copy(captured.data_, captured.data_ + CHAIN_FRAME_SAMPLES, frame);
}
