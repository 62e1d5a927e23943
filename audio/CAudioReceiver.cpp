#include "CAudioReceiver.h"

#include "AudioStreamFormat.h"
#include "CSoundCapture.h"
#include "PlaybackDelay.h"
#include "error/ALErrors.h"
#include "error/Errors.h"

#include <vector>

namespace {

// The mixer's period: OpenAL mixes REFRESH_HZ times a second and keeps a
// few periods ahead of the sound server. Its default of 50 Hz adds tens of
// milliseconds to every sound heard.
constexpr ALCint REFRESH_HZ = 100;

} // namespace

CAudioReceiver::CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port)
    : IHostRunner(host, hostName, state, port)
{
    // What is made before a check fails is released by its owner.
    m_audioDevice.reset(::alcOpenDevice(::alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER)));
    CHECK(CBoolError, !m_audioDevice);
    const ALCint attributes[] = {ALC_REFRESH, REFRESH_HZ, 0};
    m_audioContext.reset(::alcCreateContext(m_audioDevice, attributes));
    CHECK(CBoolError, !m_audioContext);
    CHECK(CBoolError, ::alcMakeContextCurrent(m_audioContext) != ALC_TRUE);
    CHECK_AL(::alGenBuffers(num, m_audioBuf));
    CHECK_AL_AS("::alGenSources(1, &m_src)", ::alGenSources(1, m_src.put()));
    audioBufCount = 0;
    freeBufNum = num;
}

void CAudioReceiver::queueAudio(const char *data)
{
    const ALsizei size = PLAY_UNIT_BYTES;
    ALint srcState = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_SOURCE_STATE, &srcState));
    if (m_started && srcState == AL_STOPPED) {
        // The queue ran dry: all of it has played. A stopped source would
        // play it again, so it comes off whole.
        ++m_underruns;
        if (m_startUnits < MAX_START_UNITS) ++m_startUnits;
        m_started = false;
        CHECK_AL(::alSourcei(m_src, AL_BUFFER, 0));
        freeBufNum = num;
    } else if (m_started) {
        // Names of buffers taken off the source; the ring keeps its own
        // names, so each entry goes on naming one of the buffers.
        ALuint unqueuedBufs[num];
        ALint prcsdBufNum = 0;
        CHECK_AL(::alGetSourcei(m_src, AL_BUFFERS_PROCESSED, &prcsdBufNum));
        if (prcsdBufNum > 0) {
            CHECK_AL(::alSourceUnqueueBuffers(m_src, prcsdBufNum, unqueuedBufs));
            freeBufNum += prcsdBufNum;
        }
    }
    const ALsizei waiting = num - static_cast<ALsizei>(freeBufNum);
    // A full ring drops the unit, and so do the units after it until the
    // queue has played down to where playback starts.
    if (freeBufNum == 0) m_catchingUp = true;
    if (m_catchingUp && waiting > m_startUnits) {
        ++m_drops;
        return;
    }
    m_catchingUp = false;
    CHECK_AL(::alBufferData(m_audioBuf[audioBufCount], AL_FORMAT_MONO16, data, size, FREQ));
    CHECK_AL(::alSourceQueueBuffers(m_src, 1, m_audioBuf + audioBufCount));
    // The microphone hears this sound too: the echo canceller's reference.
    CSoundCapture::play_reference(reinterpret_cast<const int16_t *>(data), PLAY_UNIT_SAMPLES, FREQ,
                                  playback_delay_ms(m_src, waiting * PLAY_UNIT_SAMPLES, FREQ));
    --freeBufNum;
    audioBufCount = audioBufCount == num - 1 ? 0 : audioBufCount + 1;
    if (!m_started && waiting + 1 >= m_startUnits) {
        CHECK_AL(::alSourcePlay(m_src));
        m_started = true;
    }
}

void CAudioReceiver::run_stream(SOCKET sock)
{
    wait_start();
    std::vector<char> unit(PLAY_UNIT_BYTES);
    // Each unit is queued as soon as it has arrived: the receive is the
    // pacing. A unit cut short by the peer's half-close is never played; a
    // stream that stalls ends the call.
    while (recv_moving(sock, unit.data(), PLAY_UNIT_BYTES)) {
        queueAudio(unit.data());
        // Once the call ends, read on until the peer's sender has ended too.
        if (*m_state != CALL_RUNNING) half_close_once(sock);
    }
}
