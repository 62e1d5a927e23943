// Reads the default microphone from the shared capture, processed, and
// writes its samples, as they come, to the audio stream of one direction of
// a call: raw at FREQ, or on a compressed stream at OPUS_RATE through the
// Opus encoder.
#pragma once

#include "CCaptureReader.h"
#include "COpusEncoder.h"
#include "CSoundCapture.h"
#include "net/IHostRunner.h"

#include <AL/alc.h>

#include <memory>

class CAudioSender : public IHostRunner {
public:
    // Holds the shared capture of the default microphone, opening it unless
    // it runs already; the sender's reading starts with the stream.
    CAudioSender(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed = false);

    void run_stream(CConnection &sock) override;

    void startCapture();
    // Moves the samples waiting for the sender, at most CHUNK_SAMPLES of
    // them, into audioData; returns the number of bytes placed there.
    int32_t capture(char *audioData);

    // The device buffer the microphone's probe asks for: two seconds.
    static constexpr ALCsizei CAPTURE_BUFFER_SAMPLES = 88200;
    // The sound that waits for the sender: as much as that device held.
    static constexpr int32_t MAX_WAITING_MS = 2000;

    std::shared_ptr<CSoundCapture> m_capture;
    std::shared_ptr<CCaptureReader> m_reader;  // from startCapture on

private:
    const int32_t m_rate;
    std::unique_ptr<COpusEncoder> m_encoder;  // on a compressed stream
};
