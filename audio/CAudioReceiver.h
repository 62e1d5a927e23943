// Plays one direction of a call's audio: reads the stream in small units and
// plays them back to back through a ring of buffers queued on one OpenAL
// source. The queue is a jitter buffer: playback starts once a few units
// wait, a source that ran dry starts again the same way with the newest
// sound only, and a full ring drops what comes until the queue is back at
// its start level, so that sound after a stall is caught up, not heard late.
// Each time the source runs dry the start level rises by a unit, up to a
// limit: a path whose sound comes unevenly gets the queue it needs, an even
// one keeps the shortest delay.
#pragma once

#include "ALHandles.h"
#include "AudioStreamFormat.h"
#include "net/IHostRunner.h"

#include <AL/al.h>
#include <AL/alc.h>

class CAudioReceiver : public IHostRunner {
public:
    // Opens the default playback device and makes a context on it current
    // for the whole process; generates the ring's buffers and the source.
    CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port);

    void run_stream(CConnection &sock) override;

    // Queues one unit (PLAY_UNIT_BYTES) behind what is waiting to play, or
    // drops it (see above). Starts the source once start_units() wait.
    void queueAudio(const char *data);

    // Times the source ran dry while playing, and units dropped.
    unsigned underruns() const { return m_underruns; }
    unsigned drops() const { return m_drops; }
    ALsizei start_units() const { return m_startUnits; }

    // The unit read from the stream and queued as one buffer: 20 ms.
    static constexpr int32_t PLAY_UNIT_SAMPLES = FREQ / 50;
    static constexpr int32_t PLAY_UNIT_BYTES = PLAY_UNIT_SAMPLES * SAMPLE_BYTES;
    // Number of buffers in the ring: at most this many units wait to play.
    static constexpr ALsizei num = 10;
    // Units queued before the source starts playing, at first and at most.
    static constexpr ALsizei START_UNITS = 3;
    static constexpr ALsizei MAX_START_UNITS = 5;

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
    bool m_started = false;     // playing, or paused, since it last ran dry
    bool m_catchingUp = false;  // the ring was full: dropping down to the start level
    ALsizei m_startUnits = START_UNITS;
    unsigned m_underruns = 0;
    unsigned m_drops = 0;
};
