#include "CAudioReceiver.h"

#include "AudioStreamFormat.h"
#include "CPlayoutClock.h"
#include "CSonicTimeScale.h"
#include "error/ALErrors.h"
#include "error/Errors.h"

#include <chrono>

namespace {

// The mixer's period: OpenAL mixes REFRESH_HZ times a second and keeps a
// few periods ahead of the sound server. Its default of 50 Hz adds tens of
// milliseconds to every sound heard.
constexpr ALCint REFRESH_HZ = 100;

} // namespace

CAudioReceiver::CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port)
    : IHostRunner(host, hostName, state, port),
      m_buffer(FREQ, std::make_unique<CSonicTimeScale>(FREQ)),
      m_unit(PLAY_UNIT_SAMPLES)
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

void CAudioReceiver::play_out()
{
    // Names of buffers taken off the source; the ring keeps its own names,
    // so each entry goes on naming one of the buffers.
    ALuint unqueuedBufs[num];
    ALint prcsdBufNum = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_BUFFERS_PROCESSED, &prcsdBufNum));
    if (prcsdBufNum > 0) {
        CHECK_AL(::alSourceUnqueueBuffers(m_src, prcsdBufNum, unqueuedBufs));
        freeBufNum += static_cast<ALuint>(prcsdBufNum);
    }
    ALint srcState = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_SOURCE_STATE, &srcState));
    if (m_started && srcState == AL_STOPPED) {
        // The player came too late for the source: it keeps further ahead.
        ++m_underruns;
        if (m_leadUnits < MAX_LEAD_UNITS) ++m_leadUnits;
    }
    while (num - static_cast<ALsizei>(freeBufNum) < m_leadUnits) {
        m_buffer.pull(m_unit.data(), PLAY_UNIT_SAMPLES);
        queueAudio(reinterpret_cast<const char *>(m_unit.data()));
    }
    if (srcState != AL_PLAYING) {
        CHECK_AL(::alSourcePlay(m_src));
        m_started = true;
    }
}

void CAudioReceiver::queueAudio(const char *data)
{
    const ALsizei size = PLAY_UNIT_BYTES;
    CHECK_AL(::alBufferData(m_audioBuf[audioBufCount], AL_FORMAT_MONO16, data, size, FREQ));
    CHECK_AL(::alSourceQueueBuffers(m_src, 1, m_audioBuf + audioBufCount));
    --freeBufNum;
    audioBufCount = audioBufCount == num - 1 ? 0 : audioBufCount + 1;
}

void CAudioReceiver::run_stream(SOCKET sock)
{
    wait_start();
    CPlayoutClock playout([this] { play_out(); }, PLAYOUT_MS);
    std::vector<int16_t> unit(PLAY_UNIT_SAMPLES);
    // Each unit goes to the jitter buffer as soon as it has arrived. A unit
    // cut short by the peer's half-close is never played; a stream that
    // stalls ends the call.
    while (recv_moving(sock, reinterpret_cast<char *>(unit.data()), PLAY_UNIT_BYTES)) {
        m_buffer.push(unit.data(), PLAY_UNIT_SAMPLES, CJitterBuffer::Clock::now());
        playout.rethrow_failure();
        // Once the call ends, read on until the peer's sender has ended too.
        if (*m_state != CALL_RUNNING) half_close_once(sock);
    }
}
