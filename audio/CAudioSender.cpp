#include "CAudioSender.h"

#include "ALErrors.h"
#include "AudioStreamFormat.h"
#include "OpusFraming.h"
#include "error/Errors.h"

#include <chrono>
#include <vector>

CAudioSender::CAudioSender(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed)
    : IHostRunner(host, hostName, state, port), m_capture(CSoundCapture::acquire()),
      m_rate(compressed ? OPUS_RATE : FREQ)
{
    if (compressed) m_encoder = std::make_unique<COpusEncoder>();
}

void CAudioSender::startCapture() { m_reader = m_capture->open_reader(m_rate, MAX_WAITING_MS); }

int32_t CAudioSender::capture(char *audioData)
{
    // What does not fit into audioData waits for the next pass.
    const int32_t sampleNum = m_reader->read(reinterpret_cast<int16_t *>(audioData), CHUNK_SAMPLES);
    if (sampleNum == 0) {
        // An empty capture that has lost its sound server never fills again.
        const ALCint captureConnected = m_reader->connected() ? ALC_TRUE : ALC_FALSE;
        CHECK(CBoolError, captureConnected == ALC_FALSE);
    }
    return sampleNum * SAMPLE_BYTES;
}

void CAudioSender::run_stream(CConnection &sock)
{
    wait_start();
    startCapture();
    std::vector<int16_t> audioData(CHUNK_SAMPLES);
    for (;;) {
        if (!IHost::drop_received(sock)) return;
        const int32_t n = capture(reinterpret_cast<char *>(audioData.data()));
        // A receiver that stops taking sound ends the call.
        if (m_encoder) {
            const std::vector<char> &bytes = m_encoder->encode(audioData.data(), n / SAMPLE_BYTES);
            send_moving(sock, bytes.data(), static_cast<int32_t>(bytes.size()));
        } else {
            send_moving(sock, reinterpret_cast<const char *>(audioData.data()), n);
        }
        if (*m_state != CALL_RUNNING) {
            IHost::shutdown_send(sock);
            return;
        }
        // Sound leaves as soon as the capture hands over a frame: a pause of
        // its own would add to the delay and make the pieces uneven.
        m_reader->wait(std::chrono::milliseconds(AUDIO_PACING_MS));
    }
}
