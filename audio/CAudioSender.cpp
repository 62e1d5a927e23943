#include "CAudioSender.h"

#include "ALErrors.h"
#include "AudioStreamFormat.h"
#include "OpusFraming.h"
#include "error/Errors.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <chrono>
#include <thread>
#include <vector>

CAudioSender::CAudioSender(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed)
    : IHostRunner(host, hostName, state, port),
      m_audioCaptureDevice(
          ::alcCaptureOpenDevice(NULL, compressed ? OPUS_RATE : FREQ, AL_FORMAT_MONO16, CAPTURE_BUFFER_SAMPLES))
{
    CHECK(CBoolError, !m_audioCaptureDevice);
    if (compressed) m_encoder = std::make_unique<COpusEncoder>();
}

void CAudioSender::startCapture()
{
    CHECK_ALC_AS("::alcCaptureStart(m_audioCaptureDevice  )", m_audioCaptureDevice,
                 ::alcCaptureStart(m_audioCaptureDevice));
}

int32_t CAudioSender::capture(char *audioData)
{
    ALCint sampleNum = 0;
    // 0x312 is ALC_CAPTURE_SAMPLES: the samples waiting in the device.
    CHECK_ALC(m_audioCaptureDevice, ::alcGetIntegerv(m_audioCaptureDevice, 0x312, sizeof(sampleNum), &sampleNum));
    if (sampleNum == 0 && ::alcIsExtensionPresent(m_audioCaptureDevice, "ALC_EXT_disconnect")) {
        // An empty device that has lost its sound server never fills again.
        ALCint captureConnected = ALC_TRUE;
        CHECK_ALC(m_audioCaptureDevice, ::alcGetIntegerv(m_audioCaptureDevice, ALC_CONNECTED, 1, &captureConnected));
        CHECK(CBoolError, captureConnected == ALC_FALSE);
    }
    // What does not fit into audioData stays in the device for the next pass.
    if (sampleNum > CHUNK_SAMPLES) sampleNum = CHUNK_SAMPLES;
    CHECK_ALC(m_audioCaptureDevice, ::alcCaptureSamples(m_audioCaptureDevice, audioData, sampleNum));
    CHECK_ALC_AS("::alcCaptureStart(m_audioCaptureDevice  )", m_audioCaptureDevice,
                 ::alcCaptureStart(m_audioCaptureDevice));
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
        std::this_thread::sleep_for(std::chrono::milliseconds(AUDIO_PACING_MS));
    }
}
