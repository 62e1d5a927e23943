// What a receiver does with sound between its arrival and the playback
// queue, which is the jitter buffer itself: nothing waits anywhere else. The
// queue is kept at what the jitter estimator asks for when sound arrives.
// Above that plus a band the sound plays a little faster, below it a little
// slower, with the time-scale change; at speed 1 sound passes straight
// through. Where too little is queued for the time scale to work (it holds
// back sound while it stretches), a queue that stayed above the target for a
// second loses one pitch period of a piece, where the sound goes on alike,
// or the start of a quiet one: a sender whose clock runs fast would
// otherwise fill it up to where the time scale can work. Sound is thrown
// away only when the queue would pass the cap, and counted. A queue about to
// run dry is bridged: with the last sound queued, mirrored and faded out,
// or, where the late sound then comes whole, with its last pitch period
// repeated and the late sound joined to it. Sound fades in at the start and
// after a gap.
#pragma once

#include "CJitterEstimator.h"
#include "CPitchBridge.h"
#include "ITimeScale.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class CJitterBuffer {
public:
    using Clock = CJitterEstimator::Clock;

    CJitterBuffer(int32_t sampleRate, std::unique_ptr<ITimeScale> timeScale);

    // count samples arrived, complete, at now, while queued samples wait to
    // be played (playing: the queue is being played). Returns the piece to
    // queue behind them: empty when the sound went past the cap, or the
    // time scale holds it for now.
    const std::vector<int16_t> &arrive(const int16_t *samples, int32_t count, int32_t queued, bool playing,
                                       Clock::time_point now);
    // A piece for a queue about to run dry: the last sound queued, from its
    // end backwards, fading out, so there is no step to click. Empty if one
    // was given since the last arrival.
    const std::vector<int16_t> &conceal();
    // The same for a stream whose late sound comes whole after the bridge
    // (a compressed one): the last pitch period repeated, at full level, and
    // the late sound joined to its end where it goes on alike, so that a
    // voice or a tone passes the bridge without a seam.
    const std::vector<int16_t> &expand();
    // The queue ran dry while playing: the target rises, and the sound
    // after the gap fades in.
    void ran_dry();

    // The playback device's mixer takes sound off the queue this many
    // samples at a time, ahead of playing it: the queue holds that much more
    // than the path's jitter asks for, or a late piece finds it dry.
    void set_mixer_period(int32_t samples) { m_mixerPeriod = samples; }
    // The queue to hold when sound arrives, in samples: what the path asks
    // for, but no more than the cap lets in with a piece like the last and
    // the band above the target. Playing starts once the target is queued:
    // a target past what the queue can take would never be reached, and
    // all that came would be thrown away at the cap until the target had
    // fallen, seconds later; one within the band of the cap would throw
    // away a piece now and then while it plays.
    int32_t target() const
    {
        return std::min(m_estimator.target() + m_mixerPeriod, m_rate * (CAP_MS - BAND_MS) / 1000 - m_lastCount);
    }
    // Samples thrown away.
    uint64_t lost() const { return m_lost; }

    static constexpr int32_t CAP_MS = CJitterEstimator::CAP_MS;
    // From the target up to BAND_MS above it the speed is 1; below it the
    // sound plays at SLOW, above at FAST: a change too small to hear, which
    // a 3 s tone comes through within 50 ms of its length.
    static constexpr int32_t BAND_MS = 10;
    static constexpr float SLOW = 0.985f;
    static constexpr float FAST = 1.015f;
    // While it stretches, the time scale holds up to 30 ms of what came (at
    // speed 1 none): it stretches only while that and a margin more are
    // queued, so that its holding never runs the queue dry.
    static constexpr int32_t STRETCH_FROM_MS = 50;
    // While it stretches, the time scale gives its sound in pieces of at
    // least this much, so that the queue's pieces stay few.
    static constexpr int32_t MIN_PIECE_MS = 5;
    static constexpr int32_t FADE_IN_MS = 5;
    // How long the queue must stay more than BAND_MS above the target
    // before a period is left out where the time scale cannot work.
    static constexpr int32_t LOW_WINDOW_MS = 1000;
    // A bridge's length: the mirrored one fades out over it.
    static constexpr int32_t FADE_OUT_MS = 10;
    // The sound queued last that is kept: a bridge repeats a period of it,
    // up to half of it (a voice as low as 67 Hz).
    static constexpr int32_t HISTORY_MS = 30;

private:
    void keep_history(const std::vector<int16_t> &piece);
    // Whether the queue stayed above the target by more than the band over
    // the last LOW_WINDOW_MS; aboveTarget: by how much it is now.
    bool shorten_due(int32_t aboveTarget, Clock::time_point now);
    // Leaves out of m_piece at most excess samples, and clears the due.
    void shorten(int32_t excess);

    const int32_t m_rate;
    std::unique_ptr<ITimeScale> m_timeScale;
    CJitterEstimator m_estimator;
    CPitchBridge m_bridge;
    std::vector<int16_t> m_piece;
    std::vector<int16_t> m_history;  // the last sound queued, oldest first
    int32_t m_mixerPeriod = 0;
    int32_t m_lastCount = 0;         // samples of the last arrival
    int32_t m_fadeIn;                // samples of fade-in still to come
    bool m_concealed = false;        // a concealment piece since the last arrival
    bool m_join = false;             // the next piece is joined to an expansion
    int32_t m_lowest = INT32_MAX;    // the least above the target since m_lowSince
    Clock::time_point m_lowSince;
    bool m_shortenDue = false;
    uint64_t m_lost = 0;
};
