#include "CAudioReceiver.h"

#include "AudioStreamFormat.h"
#include "error/ALErrors.h"
#include "error/Errors.h"

#include <chrono>
#include <thread>
#include <vector>

CAudioReceiver::CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port)
    : IHostRunner(host, hostName, state, port)
{
    try {
        m_audioDevice = ::alcOpenDevice(::alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER));
        CHECK(CBoolError, !m_audioDevice);
        m_audioContext = ::alcCreateContext(m_audioDevice, NULL);
        CHECK(CBoolError, !m_audioContext);
        CHECK(CBoolError, ::alcMakeContextCurrent(m_audioContext) != ALC_TRUE);
        CHECK_AL(::alGenBuffers(num, m_audioBuf));
        CHECK_AL(::alGenSources(1, &m_src));
    } catch (const IError &) {
        // A destructor does not run for a half-built receiver.
        release();
        throw;
    }
    audioBufCount = 0;
    freeBufNum = num;
}

CAudioReceiver::~CAudioReceiver() { release(); }

void CAudioReceiver::release()
{
    if (::alIsSource(m_src)) {
        ::alSourceStop(m_src);
        ::alSourcei(m_src, AL_BUFFER, 0);
        ::alDeleteSources(1, &m_src);
    }
    for (ALuint &buffer : m_audioBuf)
        if (::alIsBuffer(buffer)) ::alDeleteBuffers(1, &buffer);
    if (m_audioContext) {
        // The context is current for the process; do not leave it dangling.
        if (::alcGetCurrentContext() == m_audioContext) ::alcMakeContextCurrent(NULL);
        ::alcDestroyContext(m_audioContext);
        m_audioContext = nullptr;
    }
    if (m_audioDevice) {
        ::alcCloseDevice(m_audioDevice);
        m_audioDevice = nullptr;
    }
}

void CAudioReceiver::queueAudio(const char *data)
{
    const ALsizei size = CHUNK_BYTES;
    // Names of buffers taken off the source; the ring keeps its own names,
    // so each entry goes on naming one of the buffers.
    ALuint unqueuedBufs[num];
    ALint prcsdBufNum = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_BUFFERS_PROCESSED, &prcsdBufNum));
    if (prcsdBufNum > 0) {
        CHECK_AL(::alSourceUnqueueBuffers(m_src, prcsdBufNum, unqueuedBufs));
        freeBufNum += prcsdBufNum;
    }
    // A full ring (30 seconds waiting) drops the chunk.
    if (freeBufNum == 0) return;
    CHECK_AL(::alBufferData(m_audioBuf[audioBufCount], AL_FORMAT_MONO16, data, size, FREQ));
    CHECK_AL(::alSourceQueueBuffers(m_src, 1, m_audioBuf + audioBufCount));
    --freeBufNum;
    audioBufCount = audioBufCount == num - 1 ? 0 : audioBufCount + 1;
    ALint srcState = 0;
    CHECK_AL(::alGetSourcei(m_src, AL_SOURCE_STATE, &srcState));
    if (srcState == AL_STOPPED) {
        // The queue ran dry, maybe only since the processed buffers were
        // counted: what is queued before this chunk has played, and a stopped
        // source plays its whole queue again, so take it off first.
        ALint queuedBufNum = 0;
        CHECK_AL(::alGetSourcei(m_src, AL_BUFFERS_QUEUED, &queuedBufNum));
        if (queuedBufNum > 1) {
            CHECK_AL(::alSourceUnqueueBuffers(m_src, queuedBufNum - 1, unqueuedBufs));
            freeBufNum += queuedBufNum - 1;
        }
    }
    // Nothing played yet, or the queue ran dry before this chunk came.
    if (srcState == AL_INITIAL || srcState == AL_STOPPED) CHECK_AL(::alSourcePlay(m_src));
}

void CAudioReceiver::run_stream(SOCKET sock)
{
    wait_start();
    std::vector<char> chunk(CHUNK_BYTES);
    bool halfClosed = false;
    // A chunk cut short by the peer's half-close is never played; a stream
    // that stalls ends the call.
    while (recv_moving(sock, chunk.data(), CHUNK_BYTES)) {
        queueAudio(chunk.data());
        // Once the call ends, half-close and read on until the peer's sender
        // has half-closed in turn. Only once: when the peer has closed too,
        // a repeat fails although chunks may still wait to be read.
        if (*m_state != CALL_RUNNING && !halfClosed) {
            IHost::shutdown_send(sock);
            halfClosed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(AUDIO_PACING_MS));
    }
}
