// The jitter buffer and its estimator on a simulated clock: sound arrives
// in the patterns a real path gives it and goes onto a simulated playback
// queue as the receiver's, with the real time-scale change.

#include "audio/CJitterBuffer.h"
#include "audio/CJitterEstimator.h"
#include "audio/CSonicTimeScale.h"
#include "tests/support/ToneShare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = CJitterBuffer::Clock;
using namespace std::chrono_literals;

constexpr int32_t RATE = 44100;
constexpr int32_t MS = RATE / 1000;
constexpr int32_t UNIT = RATE / 100;

int32_t ms_of(int64_t samples) { return static_cast<int32_t>(samples * 1000 / RATE); }

// A tone to send, sample after sample.
struct Tone {
    int64_t next = 0;
    std::vector<int16_t> take(int32_t count)
    {
        std::vector<int16_t> out(static_cast<size_t>(count));
        for (auto &sample : out) sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * next++ / RATE));
        return out;
    }
};

// One simulated receiver: every millisecond the sender may deliver (when
// `sends(ms)` says how much, in ms of sound), read 10 ms at a time as the
// receiver reads the stream, and queued at once; a mixer takes 10 ms of the
// queue every 10 ms while it plays. Playing starts once the target is
// queued; a queue at BRIDGE_MS or less with nothing arriving is bridged
// once (mirrored and faded, or, expanding, by its pitch period). Collects
// what was played.
struct Simulation {
    CJitterBuffer buffer{RATE, std::make_unique<CSonicTimeScale>(RATE)};
    Tone tone;
    Clock::time_point start = Clock::now();
    std::deque<int16_t> queue;
    std::vector<int16_t> played;
    std::vector<int32_t> queuedAtArrival;
    bool playing = false;
    bool expanding = false;
    unsigned gaps = 0;
    int64_t sent = 0;
    int64_t enqueued = 0;
    int32_t now = 0;  // ms

    void enqueue(const std::vector<int16_t> &piece)
    {
        queue.insert(queue.end(), piece.begin(), piece.end());
        enqueued += static_cast<int64_t>(piece.size());
    }
    // Runs on until ms.
    void run(int32_t untilMs, const std::function<int32_t(int32_t)> &sends)
    {
        for (int32_t &ms = now; ms < untilMs; ++ms) {
            const int32_t send = sends(ms);
            for (int32_t unit = 0; unit < send / 10; ++unit) {
                const auto sound = tone.take(UNIT);
                sent += UNIT;
                queuedAtArrival.push_back(static_cast<int32_t>(queue.size()));
                enqueue(buffer.arrive(sound.data(), UNIT, static_cast<int32_t>(queue.size()), playing,
                                      start + std::chrono::milliseconds(ms)));
            }
            if (!playing && !queue.empty() && static_cast<int32_t>(queue.size()) >= buffer.target()) playing = true;
            if (send == 0 && playing && static_cast<int32_t>(queue.size()) <= UNIT)
                enqueue(expanding ? buffer.expand() : buffer.conceal());
            if (ms % 10 != 9) continue;
            const size_t take = playing ? std::min(queue.size(), size_t{UNIT}) : 0;
            played.insert(played.end(), queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
            played.resize(played.size() + UNIT - take, 0);
            if (playing && queue.empty()) {
                playing = false;
                ++gaps;
                buffer.ran_dry();
            }
        }
    }
    // Played sound louder than the quiet of a gap, in ms.
    int32_t sounding_ms() const
    {
        int32_t loud = 0;
        for (size_t at = 0; at + UNIT <= played.size(); at += UNIT) {
            int32_t peak = 0;
            for (size_t i = at; i < at + UNIT; ++i) peak = std::max(peak, std::abs(int32_t{played[i]}));
            if (peak > 4000) loud += 10;
        }
        return loud;
    }
    // Samples queued less those sent: what bridges put in, less what joins
    // (or the time scale) left out.
    int64_t added() const { return enqueued - sent; }
    // The largest step between neighbouring samples played.
    int32_t largest_step() const
    {
        int32_t step = 0;
        for (size_t i = 1; i < played.size(); ++i) {
            step = std::max(step, std::abs(played[i] - played[i - 1]));
        }
        return step;
    }
};

TEST(JitterEstimator, TargetRisesAtOnceWithALateArrivalAndFallsSlowly)
{
    CJitterEstimator estimator(RATE);
    const auto start = Clock::now();
    // Even 10 ms pieces: from where it starts down to the floor.
    for (int i = 0; i < 500; ++i) estimator.arrived(UNIT, start + i * 10ms);
    EXPECT_EQ(ms_of(estimator.target()), CJitterEstimator::MARGIN_MS);
    // 200 ms come at once, the first of them 200 ms late: the target holds
    // them at once.
    estimator.arrived(20 * UNIT, start + 5200ms);
    const int32_t peak = 200 + CJitterEstimator::HEADROOM_MS + CJitterEstimator::MARGIN_MS;
    EXPECT_GE(ms_of(estimator.target()), peak - 1);
    // Calm again: the late arrival counts for the window, then the target
    // falls by at most FALL_MS_PER_S.
    int32_t ms = 5210;
    for (; ms < 5200 + CJitterEstimator::WINDOW_MS - 100; ms += 10)
        estimator.arrived(UNIT, start + std::chrono::milliseconds(ms));
    EXPECT_GE(ms_of(estimator.target()), peak - CJitterEstimator::FALL_MS_PER_S);
    for (; ms < 5200 + CJitterEstimator::WINDOW_MS + 4000; ms += 10)
        estimator.arrived(UNIT, start + std::chrono::milliseconds(ms));
    const int32_t fallen = ms_of(estimator.target());
    EXPECT_LT(fallen, peak - 3 * CJitterEstimator::FALL_MS_PER_S);
    EXPECT_GT(fallen, peak - 5 * CJitterEstimator::FALL_MS_PER_S);
}

TEST(JitterEstimator, TargetRisesWhenPlayingRanDryAndStopsAtTheCap)
{
    CJitterEstimator estimator(RATE);
    const auto start = Clock::now();
    estimator.arrived(UNIT, start);
    const int32_t before = estimator.target();
    estimator.ran_dry();
    EXPECT_EQ(estimator.target(), before + CJitterEstimator::RAISE_MS * RATE / 1000);
    estimator.arrived(UNIT, start + 2s);
    EXPECT_EQ(ms_of(estimator.target()), CJitterEstimator::CAP_MS);
    estimator.ran_dry();
    EXPECT_EQ(ms_of(estimator.target()), CJitterEstimator::CAP_MS);
}

struct Pattern {
    const char *what;
    std::function<int32_t(int32_t)> sends;  // ms of sound delivered at this ms
};

TEST(JitterBuffer, UnevenArrivalsPlayWholeWithoutLossOrGapOnceAdapted)
{
    const Pattern patterns[] = {
        {"even 10 ms pieces", [](int32_t ms) { return ms % 10 == 0 ? 10 : 0; }},
        // Pieces of 10 to 50 ms: what came since the last of them.
        {"irregular pieces",
         [last = 0, next = 0, seed = 7u](int32_t ms) mutable {
             if (ms < next) return 0;
             seed = seed * 1103515245u + 12345u;
             next = ms + 10 * (1 + static_cast<int32_t>((seed >> 16) % 5));
             const int32_t due = ms - last;
             last = ms;
             return due;
         }},
        // Every 1.5 s, 300 ms held back and then sent at once.
        {"300 ms bursts", [](int32_t ms) {
             const int32_t phase = ms % 1500;
             if (phase % 10 != 0 || (phase >= 1200 && phase < 1490)) return 0;
             return phase == 1490 ? 300 : 10;
         }},
    };
    for (const Pattern &pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        Simulation run;
        // The first 1.6 s (and first burst) teach the buffer the path.
        run.run(1600, pattern.sends);
        const unsigned learning = run.gaps;
        run.run(6000, pattern.sends);
        EXPECT_EQ(run.buffer.lost(), 0u);
        // The sound sent less what is still queued: no more than a
        // stretch's worth differs.
        const int32_t sounding = run.sounding_ms();
        const int32_t owed = ms_of(run.sent - static_cast<int64_t>(run.queue.size()));
        EXPECT_GE(sounding, owed * 95 / 100);
        // A burst may cost a gap before the buffer knows it; none after
        // that, and no step is bigger than the tone's own.
        EXPECT_LE(learning, 1u);
        EXPECT_EQ(run.gaps, learning);
        EXPECT_LE(run.largest_step(), 1200);
    }
}

TEST(JitterBuffer, EvenPiecesPassStraightThroughWithoutDelayOfTheirOwn)
{
    Simulation run;
    run.run(8000, [](int32_t ms) { return ms % 10 == 0 ? 10 : 0; });
    EXPECT_EQ(run.gaps, 0u);
    // Sound waits only in the queue, never longer than it took to start,
    // and what plays is what came, sample for sample, past the fade-in.
    EXPECT_LE(ms_of(*std::max_element(run.queuedAtArrival.begin(), run.queuedAtArrival.end())),
              CJitterEstimator::START_MS);
    Tone sent;
    const auto tone = sent.take(static_cast<int32_t>(run.played.size()));
    const auto first = std::find_if(run.played.begin(), run.played.end(), [](int16_t s) { return s != 0; });
    const auto skip = static_cast<std::ptrdiff_t>(CJitterBuffer::FADE_IN_MS * MS);
    // The tone starts on a zero.
    const auto at = first - run.played.begin() - 1 + skip;
    EXPECT_TRUE(std::equal(run.played.begin() + at, run.played.end() - static_cast<std::ptrdiff_t>(UNIT),
                           tone.begin() + skip));
}

TEST(JitterBuffer, AfterABurstTheQueueIsPlayedFasterDownToTheFallingTargetWithoutLoss)
{
    Simulation run;
    // Even pieces, but 300 ms held back at 1 s and then sent at once.
    run.run(20000, [](int32_t ms) {
        if (ms >= 1000 && ms < 1300) return ms == 1290 ? 300 : 0;
        return ms % 10 == 0 ? 10 : 0;
    });
    EXPECT_EQ(run.buffer.lost(), 0u);
    EXPECT_EQ(run.gaps, 1u);
    // The target falls once the burst has left the window, and the queue
    // follows it by playing faster.
    EXPECT_LT(ms_of(run.buffer.target()), 300 - 4 * CJitterEstimator::FALL_MS_PER_S);
    EXPECT_LT(ms_of(run.queuedAtArrival.back()), ms_of(run.buffer.target()) + 2 * CJitterBuffer::BAND_MS);
}

TEST(JitterBuffer, OnlySoundPastTheCapIsThrownAwayAndCounted)
{
    Simulation run;
    run.run(10, [](int32_t ms) { return ms == 0 ? 700 : 0; });
    EXPECT_EQ(ms_of(static_cast<int64_t>(run.buffer.lost())), 700 - CJitterBuffer::CAP_MS);
    // Up to the cap, less what the time scale holds while it plays faster.
    EXPECT_GT(ms_of(static_cast<int64_t>(run.queue.size())), CJitterBuffer::CAP_MS - 40);
}

TEST(JitterBuffer, ATargetRaisedToTheCapIsReachedAndPlaysWithoutLoss)
{
    Simulation run;
    // OpenAL Soft's mixer period, and a path so uneven before that its
    // queue ran dry time after time.
    run.buffer.set_mixer_period(1024);
    for (int i = 0; i <= CJitterBuffer::CAP_MS / CJitterEstimator::RAISE_MS; ++i) run.buffer.ran_dry();
    run.run(3000, [](int32_t ms) { return ms % 10 == 0 ? 10 : 0; });
    // Playing starts once the queue holds all the cap lets in, and the tone
    // plays on: none of it is thrown away while the target falls.
    EXPECT_EQ(run.buffer.lost(), 0u);
    EXPECT_EQ(run.gaps, 0u);
    EXPECT_GE(run.sounding_ms(), 3000 - CJitterBuffer::CAP_MS - 20);
}

TEST(JitterBuffer, LateSoundIsBridgedOnceAndGapsFadeOutAndInWithoutAStep)
{
    const Pattern patterns[] = {
        // 15 ms late once: the queue nearly runs dry and is bridged.
        {"late by 15 ms", [](int32_t ms) {
             if (ms >= 3000 && ms < 3015) return 0;
             if (ms == 3015) return 20;
             return ms % 10 == 0 ? 10 : 0;
         }},
        // 300 ms of nothing: the bridge fades out, then sound fades in.
        {"300 ms lost", [](int32_t ms) { return (ms < 3000 || ms >= 3300) && ms % 10 == 0 ? 10 : 0; }},
    };
    for (const Pattern &pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        Simulation run;
        run.run(6000, pattern.sends);
        EXPECT_LE(run.largest_step(), 1200);
        EXPECT_EQ(run.buffer.lost(), 0u);
        EXPECT_LE(run.gaps, 1u);
    }
}

TEST(JitterBuffer, ALatePieceAfterAnExpansionIsJoinedWithoutASeamAndNothingAfterSilence)
{
    // 25 ms late once: the tone plays on through the bridge and the join in
    // every 10 ms, with less than the bridge added.
    Simulation late;
    late.expanding = true;
    late.run(6000, [](int32_t ms) {
        if (ms >= 3000 && ms < 3025) return 0;
        if (ms == 3025) return 30;
        return ms % 10 == 0 ? 10 : 0;
    });
    EXPECT_EQ(late.gaps, 0u);
    EXPECT_EQ(late.buffer.lost(), 0u);
    EXPECT_GE(least_tone_share(late.played, 1000 * MS, UNIT, MS, 1000, RATE), 0.9);
    // The tone's own steps reach 1140; a period repeated in whole samples
    // meets it within a fraction of one.
    EXPECT_LE(late.largest_step(), 1700);
    EXPECT_GT(late.added(), 0);
    EXPECT_LT(late.added(), CJitterBuffer::FADE_OUT_MS * MS);
    // 300 ms of nothing: the queue runs dry after the bridge, and the sound
    // after the silence is not joined to it but plays whole.
    Simulation lost;
    lost.expanding = true;
    lost.run(6000, [](int32_t ms) { return (ms < 3000 || ms >= 3300) && ms % 10 == 0 ? 10 : 0; });
    EXPECT_EQ(lost.gaps, 1u);
    Tone sent;
    sent.take(300 * UNIT);
    const auto first = sent.take(UNIT);
    // The first sent after it starts on a zero, and fades in.
    const auto silence = lost.played.begin() + 3100 * MS;
    const auto resumed = std::find_if(silence, lost.played.end(), [](int16_t s) { return s != 0; }) - 1;
    const auto skip = static_cast<std::ptrdiff_t>(CJitterBuffer::FADE_IN_MS * MS);
    ASSERT_LT(resumed + UNIT, lost.played.end());
    EXPECT_TRUE(std::equal(resumed + skip, resumed + UNIT, first.begin() + skip));
}


// A sender whose clock runs fast (300 ppm: a sample in every 3 ms): the
// time scale works only with more queued than the target here, so the queue
// would fill up to there (a median of 50 ms over the last 30 s of two
// minutes at 300 ppm, 67 at 1000, against targets of 21 and 27); a pitch
// period left out now and then keeps it near the target, without a seam.
TEST(JitterBuffer, AFastSendersQueueStaysNearTheTargetWithoutASeam)
{
    Tone tone;
    const auto sample = tone.take(2);
    const int32_t toneStep = std::abs(sample[1] - sample[0]);
    for (double ppm : {300.0, 1000.0}) {
        Simulation run;
        double owed = 0;
        run.run(120000, [&](int32_t) {
            owed += 1.0 + ppm * 1e-6;
            if (owed < 10) return 0;
            owed -= 10;
            return 10;
        });
        EXPECT_EQ(run.gaps, 0u) << ppm << " ppm";
        EXPECT_EQ(run.buffer.lost(), 0u) << ppm << " ppm";
        // Over the last 30 s, half the time at most the target, the band and
        // a piece more.
        std::vector<int32_t> last(run.queuedAtArrival.end() - 3000, run.queuedAtArrival.end());
        std::nth_element(last.begin(), last.begin() + 1500, last.end());
        EXPECT_LE(ms_of(last[1500]), ms_of(run.buffer.target()) + CJitterBuffer::BAND_MS + 10) << ppm << " ppm";
        EXPECT_LE(run.largest_step(), toneStep + 20) << ppm << " ppm";
    }
}

} // namespace
