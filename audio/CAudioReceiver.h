// Plays one direction of a call's audio. The stream is read in small units
// as it comes and held in a jitter buffer, which adapts how much it holds
// to how unevenly sound arrives and stretches sound to get there (see
// CJitterBuffer). A clock of its own plays out: every few milliseconds it
// takes the next units from the jitter buffer and queues them, a few ahead,
// on one OpenAL source through a ring of buffers.
#pragma once

#include "ALHandles.h"
#include "AudioStreamFormat.h"
#include "CJitterBuffer.h"
#include "net/IHostRunner.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

class CAudioReceiver : public IHostRunner {
public:
    // Opens the default playback device and makes a context on it current
    // for the whole process; generates the ring's buffers and the source.
    CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port);

    void run_stream(SOCKET sock) override;

    // One pass of the player: takes played buffers off the source, keeps
    // lead_units() units from the jitter buffer queued (quiet until it has
    // begun to play) and the source playing. A source found run dry raises
    // the lead by a unit.
    void play_out();
    // Queues one unit (PLAY_UNIT_BYTES) behind what is waiting to play.
    void queueAudio(const char *data);

    CJitterBuffer &jitter_buffer() { return m_buffer; }
    // Times the source ran dry while playing.
    unsigned underruns() const { return m_underruns; }
    ALsizei lead_units() const { return m_leadUnits; }

    // The unit read from the stream, and the one queued as one buffer: 10 ms.
    static constexpr int32_t PLAY_UNIT_SAMPLES = FREQ / 100;
    static constexpr int32_t PLAY_UNIT_BYTES = PLAY_UNIT_SAMPLES * SAMPLE_BYTES;
    // Number of buffers in the ring.
    static constexpr ALsizei num = 14;
    // Units queued ahead of the one playing, at first and at most.
    static constexpr ALsizei LEAD_UNITS = 6;
    static constexpr ALsizei MAX_LEAD_UNITS = 10;
    // The player's period.
    static constexpr int PLAYOUT_MS = 5;

    // In the order they are made: released newest first.
    PlaybackDevice m_audioDevice;
    ALContext m_audioContext;
    ALBufferNames<num> m_audioBuf;
    ALSourceName m_src;
    // Ring entry to fill next.
    ALsizei audioBufCount = 0;
    // Buffers not queued on m_src.
    ALuint freeBufNum = 0;

private:
    CJitterBuffer m_buffer;
    std::vector<int16_t> m_unit;  // the player's unit
    bool m_started = false;       // the source has been started
    ALsizei m_leadUnits = LEAD_UNITS;
    unsigned m_underruns = 0;
};
