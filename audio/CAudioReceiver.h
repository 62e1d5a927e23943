// Plays one direction of a call's audio: reads the stream in one-second
// chunks and plays them back to back through a ring of buffers queued on
// one OpenAL source.
#pragma once

#include "net/IHostRunner.h"

#include <AL/al.h>
#include <AL/alc.h>

class CAudioReceiver : public IHostRunner {
public:
    // Opens the default playback device and makes a context on it current
    // for the whole process; generates the ring's buffers and the source.
    CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port);
    ~CAudioReceiver() override;

    void run_stream(SOCKET sock) override;

    // Queues one chunk (CHUNK_BYTES) behind what is waiting to play; drops
    // it when all buffers are queued. Starts the source when it is idle.
    void queueAudio(const char *data);

    // Number of buffers in the ring.
    static constexpr ALsizei num = 30;

    ALCdevice *m_audioDevice = nullptr;
    ALCcontext *m_audioContext = nullptr;
    ALuint m_audioBuf[num] = {};
    ALuint m_src = 0;
    // Ring entry to fill next.
    ALsizei audioBufCount = 0;
    // Buffers not queued on m_src.
    ALuint freeBufNum = 0;

private:
    // Releases whatever exists, newest first; safe at every stage.
    void release();
};
