// Plays one direction of a call's audio. The stream is read in small units
// as it comes, and each goes at once through the jitter buffer (see
// CJitterBuffer) onto one OpenAL source, through a ring of buffers: the
// source's queue is the jitter buffer, so a steady path adds no delay of
// its own. Playing starts, and starts again after the queue ran dry, once
// the jitter buffer's target is queued. While it plays, a stream that comes
// late is bridged before the queue runs dry. A compressed stream plays at
// OPUS_RATE: each packet is decoded as it comes, and a gap is bridged with
// the decoder's concealment.
#pragma once

#include "ALHandles.h"
#include "AudioStreamFormat.h"
#include "CJitterBuffer.h"
#include "COpusDecoder.h"
#include "net/IHostRunner.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <memory>

class CAudioReceiver : public IHostRunner {
public:
    using Clock = CJitterBuffer::Clock;

    // Opens the default playback device and makes a context on it current
    // for the whole process; generates the ring's buffers and the source.
    CAudioReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port, bool compressed = false);

    void run_stream(CConnection &sock) override;

    // count samples arrived, complete, at now: through the jitter buffer
    // onto the source, which starts once the target is queued.
    void receive(const int16_t *samples, int32_t count, Clock::time_point now);
    // Queues a concealment piece, the decoder's or the jitter buffer's, if
    // the source plays.
    void bridge_gap();
    // Samples queued on the source and not yet played. Takes played
    // buffers off the source; a source found run dry is emptied.
    int32_t queued();
    // Queues count samples behind what is waiting to play.
    void queueAudio(const int16_t *samples, int32_t count);

    const CJitterBuffer &jitter_buffer() const { return m_buffer; }
    bool playing() const { return m_started; }
    // Times the source ran dry while playing.
    unsigned underruns() const { return m_underruns; }

    // Samples a second.
    int32_t rate() const { return m_rate; }

    // The unit read from a raw stream: 10 ms.
    static constexpr int32_t PLAY_UNIT_SAMPLES = FREQ / 100;
    static constexpr int32_t PLAY_UNIT_BYTES = PLAY_UNIT_SAMPLES * SAMPLE_BYTES;
    // Number of buffers in the ring: pieces are at least MIN_PIECE_MS long,
    // so the cap's worth and one more piece always find a buffer.
    static constexpr ALsizei num = CJitterBuffer::CAP_MS / CJitterBuffer::MIN_PIECE_MS + 4;
    // The mixer's period asked for: OpenAL mixes REFRESH_HZ times a second
    // and keeps a few periods ahead of the sound server. Its default of 50 Hz
    // adds tens of milliseconds to every sound heard; 100 Hz still added
    // about 20 over 200 (mouth-to-ear 56 to 64 ms on a quiet machine against
    // 35 to 46, and 74 to 89 against 41 to 60 on a loaded one, with no gap
    // either way). A device may keep a period of its own (OpenAL Soft's comes
    // from its configuration), so the jitter buffer is told the period the
    // device chose.
    static constexpr ALCint REFRESH_HZ = 200;
    // Periods the sound server holds ahead of playing when the program
    // chooses OpenAL Soft's period: about 25 ms of sound there, where its
    // default (three of 1024 samples) holds about 50. Three periods of 10 ms
    // showed more gaps on a loaded machine while the mixer thread ran at an
    // ordinary priority; at a real-time one, where the process may have it,
    // none.
    static constexpr int DEVICE_PERIODS = 5;
    static constexpr int DEVICE_PERIODS_REALTIME = 3;
    // How long before the queue would run dry a gap is bridged: the mixer
    // takes the queue's sound a period at a time, ahead of playing it, and
    // the sound may come a little late.
    static constexpr int32_t BRIDGE_MS = 15;

    // In the order they are made: released newest first.
    PlaybackDevice m_audioDevice;
    ALContext m_audioContext;
    ALBufferNames<num> m_audioBuf;
    ALSourceName m_src;
    // Ring entry to fill next, and the oldest one queued on m_src.
    ALsizei audioBufCount = 0;
    ALsizei m_oldestBuf = 0;
    // Buffers not queued on m_src.
    ALuint freeBufNum = 0;

private:
    // Reads a raw stream, or a compressed one packet by packet, until it ends.
    void receiveRaw(CConnection &sock);
    void receiveCompressed(CConnection &sock);
    // Before each read: bridges a stream that comes late while the source plays.
    void await_unit(CConnection &sock);

    const int32_t m_rate;
    std::unique_ptr<COpusDecoder> m_decoder;  // on a compressed stream
    CJitterBuffer m_buffer;
    std::array<int32_t, num> m_bufSamples{};  // samples in each ring entry
    int32_t m_queuedSamples = 0;  // samples in the buffers queued on m_src
    bool m_started = false;       // playing since the queue last ran dry
    unsigned m_underruns = 0;
};
