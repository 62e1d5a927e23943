#include "CAudioReceiver.h"

#include "ALErrors.h"
#include "AudioStreamFormat.h"
#include "CSonicTimeScale.h"
#include "CSoundCapture.h"
#include "OpusFraming.h"
#include "PlaybackDelay.h"
#include "error/Errors.h"

#include <algorithm>
#include <vector>

CAudioReceiver::CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed)
    : IHostRunner(host, hostName, state, port),
      m_rate(compressed ? OPUS_RATE : FREQ),
      m_decoder(compressed ? std::make_unique<COpusDecoder>() : nullptr),
      m_buffer(m_rate, std::make_unique<CSonicTimeScale>(m_rate))
{
    // What is made before a check fails is released by its owner.
    m_audioDevice.reset(::alcOpenDevice(::alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER)));
    CHECK(CBoolError, !m_audioDevice);
    // The device mixes at the stream's own rate. Resampled by OpenAL Soft,
    // 48 kHz sound played about 50 ppm slow on a 44.1 kHz device: the echo
    // slid behind the sound handed to the echo canceller, 3 ms a minute.
    const ALCint attributes[] = {ALC_FREQUENCY, m_rate, ALC_REFRESH, REFRESH_HZ, 0};
    m_audioContext.reset(::alcCreateContext(m_audioDevice, attributes));
    CHECK(CBoolError, !m_audioContext);
    CHECK(CBoolError, ::alcMakeContextCurrent(m_audioContext) != ALC_TRUE);
    // The mixer's actual period, which the device may have chosen over ours.
    ALCint refresh = 0;
    ::alcGetIntegerv(m_audioDevice, ALC_REFRESH, 1, &refresh);
    if (refresh > 0) m_buffer.set_mixer_period(m_rate / refresh);
    CHECK_AL(::alGenBuffers(num, m_audioBuf));
    CHECK_AL_AS("::alGenSources(1, &m_src)", ::alGenSources(1, m_src.put()));
    audioBufCount = 0;
    m_oldestBuf = 0;
    freeBufNum = num;
}

int32_t CAudioReceiver::queued()
{
    if (!m_started) return m_queuedSamples;
    // The state first: a source found stopped has played all it had.
    ALint srcState = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_SOURCE_STATE, &srcState));
    if (srcState == AL_STOPPED) {
        // A stopped source would play its queue again, so it comes off whole.
        ++m_underruns;
        m_started = false;
        m_buffer.ran_dry();
        CHECK_AL(::alSourcei(m_src, AL_BUFFER, 0));
        freeBufNum = num;
        m_oldestBuf = audioBufCount;
        m_queuedSamples = 0;
        return 0;
    }
    // Names of buffers taken off the source; the ring keeps its own names,
    // so each entry goes on naming one of the buffers.
    ALuint unqueuedBufs[num];
    ALint prcsdBufNum = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_BUFFERS_PROCESSED, &prcsdBufNum));
    if (prcsdBufNum > 0) {
        CHECK_AL(::alSourceUnqueueBuffers(m_src, prcsdBufNum, unqueuedBufs));
        freeBufNum += static_cast<ALuint>(prcsdBufNum);
        for (ALint i = 0; i < prcsdBufNum; ++i) {
            m_queuedSamples -= m_bufSamples[static_cast<size_t>(m_oldestBuf)];
            m_oldestBuf = m_oldestBuf == num - 1 ? 0 : m_oldestBuf + 1;
        }
    }
    ALint offset = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_SAMPLE_OFFSET, &offset));
    return std::max(m_queuedSamples - offset, 0);
}

void CAudioReceiver::receive(const int16_t *samples, int32_t count, Clock::time_point now)
{
    const std::vector<int16_t> &piece = m_buffer.arrive(samples, count, queued(), m_started, now);
    if (!piece.empty()) queueAudio(piece.data(), static_cast<int32_t>(piece.size()));
    if (!m_started && m_queuedSamples > 0 && m_queuedSamples >= m_buffer.target()) {
        CHECK_AL(::alSourcePlay(m_src));
        m_started = true;
    }
}

void CAudioReceiver::bridge_gap()
{
    queued();  // finds a source that has run dry meanwhile
    if (!m_started) return;
    const std::vector<int16_t> &piece = m_decoder ? m_buffer.expand() : m_buffer.conceal();
    if (!piece.empty()) queueAudio(piece.data(), static_cast<int32_t>(piece.size()));
}

void CAudioReceiver::queueAudio(const int16_t *samples, int32_t count)
{
    CHECK(CBoolError, freeBufNum == 0);
    CHECK_AL(::alBufferData(m_audioBuf[audioBufCount], AL_FORMAT_MONO16, samples, count * SAMPLE_BYTES, m_rate));
    CHECK_AL(::alSourceQueueBuffers(m_src, 1, m_audioBuf + audioBufCount));
    // The microphone hears this sound too: the echo canceller's reference.
    CSoundCapture::play_reference(samples, count, m_rate, playback_delay_ms(m_src, m_queuedSamples, m_rate));
    --freeBufNum;
    m_bufSamples[static_cast<size_t>(audioBufCount)] = count;
    m_queuedSamples += count;
    audioBufCount = audioBufCount == num - 1 ? 0 : audioBufCount + 1;
}

void CAudioReceiver::await_unit(CConnection &sock)
{
    // While the source plays, a unit that has not begun to come by the
    // time the queue is about to run dry is bridged.
    if (!m_started) return;
    const int32_t left = queued() * 1000 / m_rate - BRIDGE_MS;
    if (!IHost::wait_readable(sock, std::max(left, 0))) bridge_gap();
}

void CAudioReceiver::receiveRaw(CConnection &sock)
{
    // A unit cut short by the peer's half-close is never played.
    std::vector<int16_t> unit(PLAY_UNIT_SAMPLES);
    for (;;) {
        await_unit(sock);
        if (!recv_moving(sock, reinterpret_cast<char *>(unit.data()), PLAY_UNIT_BYTES)) return;
        receive(unit.data(), PLAY_UNIT_SAMPLES, Clock::now());
        // Once the call ends, read on until the peer's sender has ended too.
        if (*m_state != CALL_RUNNING) half_close_once(sock);
    }
}

void CAudioReceiver::receiveCompressed(CConnection &sock)
{
    // A packet cut short by the peer's half-close is never played, as above.
    std::vector<char> packet;
    char lengthBytes[OPUS_LENGTH_BYTES];
    for (;;) {
        await_unit(sock);
        if (!recv_moving(sock, lengthBytes, OPUS_LENGTH_BYTES, false)) return;
        // The peer's length is checked before the buffer grows to it.
        const int32_t length = decodeOpusLength(lengthBytes);
        checkOpusLength(length);
        packet.resize(static_cast<size_t>(length));
        if (!recv_moving(sock, packet.data(), length)) return;
        const std::vector<int16_t> &samples = m_decoder->decode(packet.data(), length);
        receive(samples.data(), static_cast<int32_t>(samples.size()), Clock::now());
        if (*m_state != CALL_RUNNING) half_close_once(sock);
    }
}

void CAudioReceiver::run_stream(CConnection &sock)
{
    wait_start();
    // Each unit goes onto the source as soon as it has arrived: the
    // receive is the pacing. A stream that stalls ends the call.
    if (m_decoder)
        receiveCompressed(sock);
    else
        receiveRaw(sock);
}
