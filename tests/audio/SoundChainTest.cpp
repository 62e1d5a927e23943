// The sound chain with its processing stage on recorded speech: a synthetic
// room where the microphone hears a delayed, attenuated copy of the played
// sound (the reference), with or without a near-end talker.

#include "audio/CAudioProcessing.h"
#include "audio/CEchoDelayEstimator.h"
#include "audio/CEchoReference.h"
#include "audio/CLinearEchoCanceller.h"
#include "audio/CResampler.h"
#include "audio/CResidualEchoGate.h"
#include "audio/CSoundChain.h"
#include "audio/SoundChainFormat.h"
#include "error/IError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char *TEST_DATA = "/usr/share/pocketsphinx/test/data/";
constexpr int32_t FRAME = CHAIN_FRAME_SAMPLES;

// A 16 kHz recording of human speech, at the chain's rate.
std::vector<int16_t> speech(const std::string &name)
{
    std::ifstream file(TEST_DATA + name, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> at16k(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(at16k.size() * 2),
              reinterpret_cast<char *>(at16k.data()));
    std::vector<int16_t> out;
    CResampler(16000, CHAIN_RATE).process(at16k.data(), static_cast<int32_t>(at16k.size()), out);
    return out;
}

// The recording repeated to the length, with half a second of silence between.
std::vector<int16_t> looped(const std::vector<int16_t> &once, size_t length)
{
    std::vector<int16_t> out;
    while (out.size() < length) {
        out.insert(out.end(), once.begin(), once.end());
        out.insert(out.end(), CHAIN_RATE / 2, 0);
    }
    out.resize(length);
    return out;
}

double energy(const std::vector<int16_t> &s, size_t from, size_t to)
{
    double sum = 1e-9;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return sum;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

struct Room {
    double echoGain;   // of the played sound at the microphone
    int delayMs;       // from playing to the microphone's hearing it
    int toldDelayMs;   // the delay the chain is told
};

// Runs the chain over the microphone of the room: the reference goes in as
// the receiver hands it (10 ms at a time, just before it plays), the
// microphone hears it delayed and attenuated, plus near-end sound.
std::vector<int16_t> run_chain(const std::vector<int16_t> &played, const std::vector<int16_t> &nearEnd,
                               const Room &room, bool withReference)
{
    CSoundChain chain;
    std::vector<int16_t> out(nearEnd.size());
    try {
        chain.add(std::make_unique<CAudioProcessing>());
        const size_t delay = static_cast<size_t>(room.delayMs) * CHAIN_RATE / 1000;
        std::vector<int16_t> frame(FRAME);
        for (size_t at = 0; at + FRAME <= nearEnd.size(); at += FRAME) {
            // The chain's clock runs with the sound, not with the test.
            const auto now = CSoundChain::Clock::time_point() + std::chrono::microseconds(at * 1000000 / CHAIN_RATE);
            if (withReference) chain.reference(played.data() + at, FRAME, CHAIN_RATE, room.toldDelayMs, now);
            for (int32_t i = 0; i < FRAME; ++i) {
                const size_t t = at + static_cast<size_t>(i);
                const double echo = t >= delay ? room.echoGain * played[t - delay] : 0.0;
                frame[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, echo + nearEnd[t]))));
            }
            chain.process(frame.data(), 0, now);
            std::copy(frame.begin(), frame.end(), out.begin() + static_cast<long>(at));
        }
    } catch (const IError &error) {
        ADD_FAILURE() << "raised " << error.m_file << ":" << error.m_line << ": " << error.m_text;
    }
    return out;
}

TEST(SoundChain, EchoOfThePlayedSoundIsCancelledAfterTwoSeconds)
{
    const std::vector<int16_t> played = looped(speech("something.raw"), 6 * CHAIN_RATE);
    const std::vector<int16_t> silence(played.size(), 0);
    // The last five rooms' delays are not what the chain is told: it finds
    // them itself, even an echo that comes before the told time, one played
    // from a short queue, whose sound comes to the chain only 5 ms before it
    // is heard, and ones whose echo the span first put in its last taps.
    const Room rooms[] = {{0.5, 60, 60}, {0.5, 250, 250}, {0.9, 30, 30}, {0.5, 150, 20},
                          {0.5, 20, 50}, {0.9, 30, 5}, {0.5, 80, 5}, {0.5, 75, 0}};
    for (const Room &room : rooms) {
        const std::vector<int16_t> out = run_chain(played, silence, room, true);
        // What the microphone heard after the first two seconds, against what
        // the chain let through.
        const size_t from = 2 * CHAIN_RATE, to = played.size();
        const double heard = room.echoGain * room.echoGain * energy(played, from, to);
        const double left = energy(out, from, to);
        EXPECT_GE(db(heard / left), 25.0) << "gain " << room.echoGain << ", delay " << room.delayMs << " ms, told " << room.toldDelayMs << " ms";
    }
}

TEST(SoundChain, NearEndSpeechPassesWithAndWithoutPlayedSound)
{
    const std::vector<int16_t> talker = looped(speech("goforward.raw"), 6 * CHAIN_RATE);
    const std::vector<int16_t> nothingPlayed(talker.size(), 0);
    const size_t from = 2 * CHAIN_RATE, to = talker.size();
    // No sound from the peer: only the high-pass acts.
    const std::vector<int16_t> alone = run_chain(nothingPlayed, talker, {0.5, 60, 60}, false);
    EXPECT_LE(std::fabs(db(energy(alone, from, to) / energy(talker, from, to))), 3.0);
    // The peer talks at the same time: the canceller only subtracts the
    // echo, and the talker passes nearly whole.
    const std::vector<int16_t> peer = looped(speech("something.raw"), talker.size());
    const std::vector<int16_t> both = run_chain(peer, talker, {0.5, 60, 60}, true);
    EXPECT_GE(db(energy(both, from, to) / energy(talker, from, to)), -3.0);
}

// The gate alone, behind a stand-in canceller that leaves a set share of
// the echo and of the talker in each captured frame. While the canceller
// takes nearly all of the echo, the gate learns how late and how loud it
// comes, and trusts the canceller: a talker quieter than the echo passes
// (double talk). Once the canceller starts afresh, the gate mutes the echo
// it lets through nearly whole, and passes a talker louder than the echo.
TEST(SoundChain, GateMutesEchoTheCancellerMissesAndPassesTheTalker)
{
    constexpr size_t PHASE = 4 * CHAIN_RATE;
    const std::vector<int16_t> played = looped(speech("something.raw"), 4 * PHASE);
    const std::vector<int16_t> talker = looped(speech("goforward.raw"), played.size());
    const size_t delay = 120 * CHAIN_RATE / 1000;
    struct Phase {
        double talkerGain;  // the echo's is 0.5
        double echoLeft, talkerLeft;  // by the canceller
    };
    const Phase phases[] = {{0.0, 0.01, 1.0}, {0.35, 0.01, 1.0}, {0.0, 0.6, 0.6}, {1.0, 0.6, 0.6}};
    CResidualEchoGate gate;
    double missedEcho = 0, missedEchoPassed = 0;
    double talk = 0, talkPassed = 0;
    int talkFrames = 0, talkFramesMuted = 0;  // in double talk
    std::vector<int16_t> captured(FRAME), frame(FRAME);
    for (size_t at = 0; at + FRAME <= played.size(); at += FRAME) {
        const size_t phase = at / PHASE;
        const Phase &p = phases[phase];
        if (at == 2 * PHASE) gate.canceller_restarted();
        gate.reference(played.data() + at, FRAME);
        double echoEnergy = 0, talkerEnergy = 0;
        for (int32_t i = 0; i < FRAME; ++i) {
            const size_t t = at + static_cast<size_t>(i);
            const double echo = t >= delay ? 0.5 * played[t - delay] : 0.0;
            const double near = p.talkerGain * talker[t];
            echoEnergy += echo * echo;
            talkerEnergy += near * near;
            captured[i] = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, echo + near))));
            frame[i] = static_cast<int16_t>(std::lround(echo * p.echoLeft + near * p.talkerLeft));
        }
        const double left = energy(frame, 0, FRAME);
        gate.process(captured.data(), frame.data(), FRAME);
        if (phase == 2) {
            missedEcho += left;
            missedEchoPassed += energy(frame, 0, FRAME);
        } else if (phase == 1 && talkerEnergy > echoEnergy / 4 && talkerEnergy < echoEnergy) {
            ++talkFrames;
            if (energy(frame, 0, FRAME) < 0.1 * left) ++talkFramesMuted;
        } else if (phase == 3 && talkerEnergy > 10 * echoEnergy) {
            talk += left;
            talkPassed += energy(frame, 0, FRAME);
        }
    }
    EXPECT_LE(talkFramesMuted, talkFrames / 10) << "of " << talkFrames << " frames of a talker quieter than the echo";
    EXPECT_GE(db(missedEcho / missedEchoPassed), 30.0);
    EXPECT_GE(db(talkPassed / talk), -3.0) << "a talker louder than the echo";
}

// The echo's lateness, from a delayed, attenuated copy of the played speech
// with or without a talker over it, as loud or far louder (a laptop's user
// nearer its microphone than its speaker is); and none from sound unlike it.
TEST(SoundChain, EchoLatenessIsMeasuredAndNotInventedFromOtherSound)
{
    const std::vector<int16_t> played = looped(speech("something.raw"), 4 * CHAIN_RATE);
    const std::vector<int16_t> talker = looped(speech("goforward.raw"), played.size());
    struct Case {
        int latenessMs;
        double echoGain;
        double talkerGain;
        bool related;  // the microphone hears the played sound at all
    };
    // The talker 24 dB over the echo: before each captured frame counted
    // alike, found not at all in the 4 s.
    const Case cases[] = {{3, 0.5, 0.0, true},   {60, 0.5, 0.5, true},  {250, 0.2, 0.0, true},
                          {550, 0.5, 0.5, true},  {60, 0.0, 0.5, false}, {60, 0.5, 0.0, false},
                          {60, 0.125, 2.0, true}, {60, 0.0, 2.0, false}};
    for (const Case &c : cases) {
        // Unrelated: the microphone hears another recording than is played.
        const std::vector<int16_t> &heard = c.related ? played : talker;
        const size_t delay = static_cast<size_t>(c.latenessMs) * CHAIN_RATE / 1000;
        CEchoDelayEstimator estimator;
        std::vector<int16_t> frame(FRAME);
        for (size_t at = 0; at + FRAME <= played.size(); at += FRAME) {
            for (int32_t i = 0; i < FRAME; ++i) {
                const size_t t = at + static_cast<size_t>(i);
                const double echo = t >= delay ? c.echoGain * heard[t - delay] : 0.0;
                frame[i] = static_cast<int16_t>(std::lround(echo + c.talkerGain * talker[t]));
            }
            estimator.add(frame.data(), played.data() + at);
        }
        int32_t found = -1;
        const bool measured = estimator.lateness(found);
        if (c.related) {
            ASSERT_TRUE(measured) << c.latenessMs << " ms";
            EXPECT_NEAR(found, static_cast<int32_t>(delay), CHAIN_RATE / 1000) << c.latenessMs << " ms";
        } else {
            EXPECT_FALSE(measured) << "found " << found << " samples in unrelated sound";
        }
    }
}

// The played sound on the captured frames' clock: a run starts where its
// first frame's time puts it and goes on sample for sample though the
// times wobble; after a pause, the next run starts by its own time, and a
// run moves to times that stay far from it.
TEST(SoundChain, PlayedSoundJoinsInRunsPlacedByTheirFirstTime)
{
    CEchoReference reference;
    std::vector<int16_t> frame(FRAME), read(FRAME);
    int16_t next = 1;  // every played sample tells its place
    const auto play = [&](int untilHeardMs) {
        for (int16_t &sample : frame) sample = next++;
        reference.played(frame.data(), untilHeardMs);
    };
    const int wobbleMs[] = {0, 4, -3, 5, -5, 2};
    for (int i = 0; i < 60; ++i) {
        play(50 + wobbleMs[i % 6]);
        reference.captured(0);
    }
    // The first frame was due 50 ms after the first captured frame; the
    // current one is the 60th.
    const int32_t firstAt = 50 * CHAIN_RATE / 1000, now = 59 * FRAME;
    reference.read(now - firstAt, FRAME, read.data());
    for (int32_t i = 0; i < FRAME; ++i) ASSERT_EQ(read[i], 1 + i);
    reference.read(0, FRAME, read.data());
    EXPECT_EQ(read[0], 1 + now - firstAt);
    // Half a second of nothing, then a run due 80 ms after its captured frame.
    for (int i = 0; i < 50; ++i) reference.captured(0);
    reference.read(0, FRAME, read.data());
    EXPECT_EQ(read[FRAME - 1], 0);
    const int16_t secondRun = next;
    play(80);
    reference.captured(0);
    reference.read(-80 * CHAIN_RATE / 1000, FRAME, read.data());
    EXPECT_EQ(read[0], secondRun);
    reference.read(-80 * CHAIN_RATE / 1000 + 1, 1, read.data());
    EXPECT_EQ(read[0], 0);
    // Times that stay 150 ms later than the run: it moves to them with the
    // tenth frame.
    for (int i = 1; i < CEchoReference::FRAMES_TO_MOVE; ++i) {
        play(230);
        reference.captured(0);
    }
    const int16_t moved = next;
    play(230);
    reference.captured(0);
    reference.read(-230 * CHAIN_RATE / 1000, 1, read.data());
    EXPECT_EQ(read[0], moved);
}

// Read a fraction of a sample further back, the played sound lies between
// its samples: a tone read between them is the tone at that time.
TEST(SoundChain, PlayedSoundIsReadBetweenSamples)
{
    CEchoReference reference;
    const auto tone = [](double t) { return 10000.0 * std::sin(2 * M_PI * 300.0 * t / CHAIN_RATE); };
    std::vector<int16_t> frame(FRAME);
    for (int n = 0; n < 20; ++n) {
        for (int32_t i = 0; i < FRAME; ++i) frame[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(tone(n * FRAME + i)));
        reference.played(frame.data(), 0);
        reference.captured(0);
    }
    // The current captured frame is the 20th, and was played with it.
    const int32_t now = 19 * FRAME;
    std::vector<int16_t> read(FRAME);
    for (const double back : {100.0, 100.25, 100.5, 100.9}) {
        reference.read(back, FRAME, read.data());
        for (int32_t i = 0; i < FRAME; ++i)
            ASSERT_NEAR(read[static_cast<size_t>(i)], tone(now - back + i), 2.0) << back << " back, sample " << i;
    }
}

} // namespace

// The linear canceller alone, where the playback's clock drifts from the
// microphone's: the echo comes a little later every second (a sample a
// second at 20 ppm), fractions of a sample between whole ones.
TEST(SoundChain, EchoIsCancelledWhileTheClocksDrift)
{
    const std::vector<int16_t> played = looped(speech("something.raw"), 30 * CHAIN_RATE);
    struct Case {
        double ppm;
        double leastDb;  // over the last 10 s; without following the drift, 11 dB at 20 ppm, 6 at 100
    } cases[] = {{0, 35}, {20, 25}, {100, 13}};
    for (const Case &c : cases) {
        CLinearEchoCanceller canceller;
        std::vector<double> heard(played.size());
        std::vector<int16_t> left(played.size()), frame(FRAME);
        for (size_t at = 0; at + FRAME <= played.size(); at += FRAME) {
            canceller.reference(played.data() + at, 60);
            for (int32_t i = 0; i < FRAME; ++i) {
                const size_t t = at + static_cast<size_t>(i);
                // Between samples by the same cubic curve as the canceller's.
                const double from = double(t) - 0.06 * CHAIN_RATE - c.ppm * 1e-6 * double(t);
                double echo = 0.0;
                if (from >= 1) {
                    const auto k = static_cast<size_t>(from);
                    const double u = from - double(k), a = played[k - 1], b = played[k], p = played[k + 1],
                                 d = played[k + 2];
                    echo = 0.5 * (b + 0.5 * u * (p - a + u * (2 * a - 5 * b + 4 * p - d + u * (3 * (b - p) + d - a))));
                }
                heard[t] = echo;
                frame[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(echo));
            }
            canceller.process(frame.data(), 0);
            std::copy(frame.begin(), frame.end(), left.begin() + static_cast<long>(at));
        }
        double echoEnergy = 1e-9;
        for (size_t i = 20 * CHAIN_RATE; i < played.size(); ++i) echoEnergy += heard[i] * heard[i];
        EXPECT_GE(db(echoEnergy / energy(left, 20 * CHAIN_RATE, played.size())), c.leastDb) << c.ppm << " ppm";
    }
}

// The linear canceller alone, in two rooms: one whose echo is a single
// delayed copy, while this side speaks from the first word on (the first
// sound heard of the peer comes in double talk), and one that reverberates
// for 80 ms after the echo, nobody speaking here. What is left of the echo
// is measured between this side's words, after the first seconds.
TEST(SoundChain, EchoIsLearntWhileThisSideSpeaksAndWithTheRoomsReverberation)
{
    const std::vector<int16_t> played = looped(speech("something.raw"), 15 * CHAIN_RATE);
    const std::vector<int16_t> talker = looped(speech("goforward.raw"), played.size());
    const size_t delay = static_cast<size_t>(chain_samples(60));
    // Echo decaying by 60 dB in 200 ms after the first copy, in all 2 dB
    // under it.
    std::vector<double> reverberant(static_cast<size_t>(chain_samples(80)));
    std::srand(5);
    for (size_t k = 0; k < reverberant.size(); ++k)
        reverberant[k] = (k == 0 ? 1.0 : 0.05 * std::pow(10.0, -3.0 * double(k) / (0.2 * CHAIN_RATE)) *
                                              (2.0 * std::rand() / RAND_MAX - 1.0));
    struct Case {
        bool reverberates;
        double talkerGain;
        int fromS;
        // With only the 100 ms filter, 11 dB in the first room; with only
        // the 30 ms one, 11 in the second.
        double leastDb;
    } cases[] = {{false, 2.0, 3, 18}, {true, 0.0, 8, 25}};
    for (const Case &c : cases) {
        const std::vector<double> response = c.reverberates ? reverberant : std::vector<double>{1.0};
        CLinearEchoCanceller canceller;
        std::vector<int16_t> frame(FRAME);
        double echoEnergy = 1e-9, leftEnergy = 1e-9;
        bool talkedBefore = true;
        for (size_t at = 0; at + FRAME <= played.size(); at += FRAME) {
            canceller.reference(played.data() + at, 60);
            std::vector<double> echo(FRAME, 0.0);
            bool talks = false;
            for (int32_t i = 0; i < FRAME; ++i) {
                const size_t t = at + static_cast<size_t>(i);
                for (size_t k = 0; k < response.size() && t >= delay + k; ++k)
                    echo[static_cast<size_t>(i)] += 0.5 * response[k] * played[t - delay - k];
                const double near = c.talkerGain * talker[t];
                talks = talks || near != 0.0;
                frame[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(echo[static_cast<size_t>(i)] + near));
            }
            canceller.process(frame.data(), 0);
            // Not the frame after words either: the filter's own high-pass
            // still rings with them.
            if (at >= static_cast<size_t>(c.fromS) * CHAIN_RATE && !talks && !talkedBefore) {
                for (int32_t i = 0; i < FRAME; ++i) {
                    echoEnergy += echo[static_cast<size_t>(i)] * echo[static_cast<size_t>(i)];
                    leftEnergy += double(frame[static_cast<size_t>(i)]) * frame[static_cast<size_t>(i)];
                }
            }
            talkedBefore = talks;
        }
        EXPECT_GE(db(echoEnergy / leftEnergy), c.leastDb)
            << (c.reverberates ? "reverberant room" : "talker from the start");
    }
}

// A headset call, both sides holding a steady tone: the peer's canceller,
// with no echo to take either, leaves a faint trace of this side's tone in
// the sound it sends back. A steady tone is like itself at every lateness,
// so a filter fitted to that trace takes this side's own tone away, within
// a second in a call. With no echo found, the talker passes untouched.
TEST(SoundChain, WithNoEchoFoundTheTalkerPassesUntouched)
{
    const size_t length = 30 * CHAIN_RATE;
    const size_t roundTrip = CHAIN_RATE * 130 / 1000;
    std::vector<int16_t> played(length), talker(length);
    for (size_t i = 0; i < length; ++i) {
        talker[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * double(i) / CHAIN_RATE));
        const double trace = i >= roundTrip ? 0.03 * talker[i - roundTrip] : 0.0;
        played[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / CHAIN_RATE) + trace);
    }
    const std::vector<int16_t> out = run_chain(played, talker, {0.0, 60, 60}, true);
    double worst = 0.0;
    for (size_t at = CHAIN_RATE / 2; at + FRAME <= length; at += FRAME)
        worst = std::min(worst, db(energy(out, at, at + FRAME) / energy(talker, at, at + FRAME)));
    EXPECT_GE(worst, -1.0);
}
