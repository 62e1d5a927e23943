// Captures the default microphone and writes its samples, as they come, to
// the audio stream of one direction of a call: raw at FREQ, or on a
// compressed stream at OPUS_RATE through the Opus encoder.
#pragma once

#include "ALHandles.h"
#include "COpusEncoder.h"
#include "net/IHostRunner.h"

#include <AL/alc.h>

#include <memory>

class CAudioSender : public IHostRunner {
public:
    // Opens the default capture device at the stream's rate; capture starts
    // with the stream.
    CAudioSender(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed = false);

    void run_stream(CConnection &sock) override;

    void startCapture();
    // Moves the samples waiting in the device, at most CHUNK_SAMPLES of
    // them, into audioData; returns the number of bytes placed there.
    int32_t capture(char *audioData);

    // The device buffer: two seconds, so a slow send loses nothing.
    static constexpr ALCsizei CAPTURE_BUFFER_SAMPLES = 88200;

    CaptureDevice m_audioCaptureDevice;

private:
    std::unique_ptr<COpusEncoder> m_encoder;  // on a compressed stream
};
