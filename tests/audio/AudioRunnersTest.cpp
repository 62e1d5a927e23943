// The audio runners against real OpenAL on the sound rig (see
// zenkit.with_sound_rig): the microphone plays sound all along (processed on
// its way to the sender, so no longer sample for sample), the speaker is a
// null sink. Streams run over real TCP connections on loopback.

#include "audio/AudioStreamFormat.h"
#include "audio/CAudioReceiver.h"
#include "audio/CAudioSender.h"
#include "audio/CJitterEstimator.h"
#include "error/Errors.h"
#include "tests/support/StreamOn.h"
#include "tests/support/LoopbackPair.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void send_all(int sock, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t sent = ::send(sock, data, len, MSG_NOSIGNAL);
        ASSERT_GT(sent, 0);
        data += sent;
        len -= static_cast<size_t>(sent);
    }
}

// Waits up to ms for the socket to become readable.
bool readable_within(int sock, int ms)
{
    pollfd fd{sock, POLLIN, 0};
    return ::poll(&fd, 1, ms) == 1;
}

// Reads until the peer half-closes; fails the test if that takes over 20 s.
std::vector<char> read_to_end(int sock)
{
    std::vector<char> data;
    char buf[65536];
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (!readable_within(sock, 100)) continue;
        const ssize_t got = ::recv(sock, buf, sizeof(buf), 0);
        if (got <= 0) return data;
        data.insert(data.end(), buf, buf + got);
    }
    ADD_FAILURE() << "no end of stream";
    return data;
}

// Runs a body on a thread of its own; an error it raises fails the test
// with the error's site and condition text.
std::future<void> run_async(std::function<void()> body)
{
    return std::async(std::launch::async, [body = std::move(body)] {
        try {
            body();
        } catch (const IError &error) {
            ADD_FAILURE() << "raised " << error.m_file << ":" << error.m_line << ": " << error.m_text;
        }
    });
}

// One unit of sound for the receiver, distinct per number.
std::vector<int16_t> unit_of(int number)
{
    std::vector<int16_t> unit(CAudioReceiver::PLAY_UNIT_SAMPLES);
    for (int i = 0; i < CAudioReceiver::PLAY_UNIT_SAMPLES; ++i)
        unit[static_cast<size_t>(i)] = static_cast<int16_t>(((i * (number + 3)) % 200 - 100) * 50);
    return unit;
}

class AudioReceiverTest : public ::testing::Test {
protected:
    ALint source(ALenum param)
    {
        ALint value = 0;
        alGetSourcei(m_receiver.m_src, param, &value);
        return value;
    }

    // Units arrived, each 10 ms after the last as an even path brings them
    // (on the estimator's clock; here they come at once).
    void arrive(int units)
    {
        for (int i = 0; i < units; ++i, m_arrival += 10ms)
            m_receiver.receive(m_unit.data(), CAudioReceiver::PLAY_UNIT_SAMPLES, m_arrival);
    }
    static int32_t ms_of(int32_t samples) { return samples * 1000 / FREQ; }

    CallState m_state{CALL_RUNNING};
    CAudioReceiver m_receiver{nullptr, "127.0.0.1", &m_state, 0};
    // Units queued before the source first plays: the first target, with
    // the device's mixer period.
    const int START = (m_receiver.jitter_buffer().target() + CAudioReceiver::PLAY_UNIT_SAMPLES - 1) /
                      CAudioReceiver::PLAY_UNIT_SAMPLES;
    const std::vector<int16_t> m_unit = unit_of(0);
    Clock::time_point m_arrival = Clock::now() - 1s;
};

// Resampled by OpenAL Soft, 48 kHz sound played about 50 ppm slow on the
// rig's 44.1 kHz speaker, and its echo drifted behind the canceller's
// reference. The device mixes at the stream's own rate, raw or compressed.
TEST(AudioReceiverDevice, MixesAtTheStreamsOwnRate)
{
    for (const bool compressed : {false, true}) {
        CallState state{CALL_RUNNING};
        CAudioReceiver receiver{nullptr, "127.0.0.1", &state, 0, compressed};
        ALCint frequency = 0;
        alcGetIntegerv(receiver.m_audioDevice, ALC_FREQUENCY, 1, &frequency);
        EXPECT_EQ(frequency, receiver.rate()) << (compressed ? "compressed" : "raw");
    }
}

TEST_F(AudioReceiverTest, SourceStartsOnceTheTargetIsQueuedAndRestartsHigherAfterRunningDry)
{
    arrive(START - 1);
    EXPECT_FALSE(m_receiver.playing());
    EXPECT_NE(source(AL_SOURCE_STATE), AL_PLAYING);
    // Nothing waits anywhere but on the source.
    EXPECT_EQ(m_receiver.queued(), (START - 1) * CAudioReceiver::PLAY_UNIT_SAMPLES);
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), START - 1);
    arrive(1);
    EXPECT_TRUE(m_receiver.playing());
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
    // Played out, the source has run dry: it is emptied, and the target,
    // raised, must be queued before it plays again.
    const int32_t target = m_receiver.jitter_buffer().target();
    std::this_thread::sleep_for(std::chrono::milliseconds(START * 10 + 200));
    EXPECT_EQ(m_receiver.queued(), 0);
    EXPECT_EQ(m_receiver.underruns(), 1u);
    EXPECT_FALSE(m_receiver.playing());
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), 0);
    const int32_t raised = m_receiver.jitter_buffer().target();
    EXPECT_EQ(ms_of(raised - target), CJitterEstimator::RAISE_MS);
    arrive(ms_of(raised) / 10);
    EXPECT_FALSE(m_receiver.playing());
    arrive(1);
    EXPECT_TRUE(m_receiver.playing());
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(AudioReceiverTest, SoundPastTheCapIsDroppedAndCountedAndTheRestQueued)
{
    const int cap = CJitterBuffer::CAP_MS / 10;
    arrive(cap + 20);
    // The mixer may have taken a unit or two meanwhile, and the time scale
    // may hold some.
    const auto lost = static_cast<int32_t>(m_receiver.jitter_buffer().lost());
    EXPECT_LE(lost, 20 * CAudioReceiver::PLAY_UNIT_SAMPLES);
    EXPECT_GE(lost, 14 * CAudioReceiver::PLAY_UNIT_SAMPLES);
    EXPECT_GT(ms_of(m_receiver.queued()), CJitterBuffer::CAP_MS - 60);
    EXPECT_LE(ms_of(m_receiver.queued()), CJitterBuffer::CAP_MS);
}

TEST_F(AudioReceiverTest, GapIsBridgedByOnePieceOnlyWhilePlaying)
{
    m_receiver.bridge_gap();
    EXPECT_EQ(m_receiver.queued(), 0);
    arrive(START);
    // Counted at the ring, not on the source: the mixer may take buffers
    // off the source meanwhile.
    const ALsizei before = m_receiver.audioBufCount;
    m_receiver.bridge_gap();
    m_receiver.bridge_gap();
    EXPECT_EQ((m_receiver.audioBufCount - before + CAudioReceiver::num) % CAudioReceiver::num, 1);
}

TEST_F(AudioReceiverTest, RingGoesOnNamingEachOfItsBuffersAfterUnqueues)
{
    const std::set<ALuint> generated(std::begin(m_receiver.m_audioBuf), std::end(m_receiver.m_audioBuf));
    ASSERT_EQ(generated.size(), static_cast<size_t>(CAudioReceiver::num));
    // Buffers come back from the source at every ring entry in turn, more
    // than once round the ring; the ring must still hold every generated
    // name once, and the queue count what is on the source.
    arrive(START);
    for (int unit = 0; unit < 2 * CAudioReceiver::num; ++unit) {
        std::this_thread::sleep_for(10ms);
        arrive(1);
    }
    const std::set<ALuint> ring(std::begin(m_receiver.m_audioBuf), std::end(m_receiver.m_audioBuf));
    EXPECT_EQ(ring, generated);
    // The ring's entries from the oldest queued on are the source's queue,
    // in OpenAL's own sizes (pieces vary while the sound is stretched).
    const int32_t queued = m_receiver.queued();
    ALint entries = 0;
    int32_t samples = 0;
    for (ALsizei i = m_receiver.m_oldestBuf; i != m_receiver.audioBufCount; i = (i + 1) % CAudioReceiver::num) {
        ALint bytes = 0;
        alGetBufferi(m_receiver.m_audioBuf[i], AL_SIZE, &bytes);
        samples += bytes / SAMPLE_BYTES;
        ++entries;
    }
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), entries);
    EXPECT_LE(queued, samples);
}

TEST_F(AudioReceiverTest, HalfReceivedUnitIsNeverQueued)
{
    LoopbackPair pair;
    auto body = run_async([&] { run_stream_on(m_receiver, pair.far); });
    const std::vector<char> stream(CAudioReceiver::PLAY_UNIT_BYTES * 3 / 2, 1);
    send_all(pair.near, stream.data(), stream.size());
    ::shutdown(pair.near, SHUT_WR);
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    body.get();
    // Too little to start playing: all of it is still queued.
    EXPECT_EQ(m_receiver.queued(), CAudioReceiver::PLAY_UNIT_SAMPLES);
}

TEST_F(AudioReceiverTest, EndedCallHalfClosesOnceAndStillTakesEveryUnitUntilThePeerEnds)
{
    m_state = CALL_STOPPING;
    LoopbackPair pair;
    auto body = run_async([&] { run_stream_on(m_receiver, pair.far); });
    const char *unit = reinterpret_cast<const char *>(m_unit.data());
    send_all(pair.near, unit, CAudioReceiver::PLAY_UNIT_BYTES);
    // The receiver half-closes after the first unit...
    ASSERT_TRUE(readable_within(pair.near, 10000));
    char byte;
    EXPECT_EQ(::recv(pair.near, &byte, 1, 0), 0);
    // ...and goes on taking units until the peer ends, also the units that
    // are still to be read when the connection has closed both ways.
    send_all(pair.near, unit, CAudioReceiver::PLAY_UNIT_BYTES);
    send_all(pair.near, unit, CAudioReceiver::PLAY_UNIT_BYTES);
    ::shutdown(pair.near, SHUT_WR);
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    body.get();
    EXPECT_EQ(m_receiver.queued(), 3 * CAudioReceiver::PLAY_UNIT_SAMPLES);
}

class AudioSenderTest : public ::testing::Test {
protected:
    CallState m_state{CALL_RUNNING};
    CAudioSender m_sender{nullptr, "127.0.0.1", &m_state, 0};
};

TEST_F(AudioSenderTest, PassTakesAtMostOneSecondAndLeavesTheRestForTheNextPasses)
{
    constexpr size_t GUARD = 4096;
    std::vector<char> audioData(CHUNK_BYTES + GUARD, '\x5a');
    m_sender.startCapture();
    // More than a second gathers in the device's two-second buffer.
    std::this_thread::sleep_for(1600ms);
    std::vector<int32_t> passes;
    for (int pass = 0; pass < 3; ++pass) {
        const int32_t n = m_sender.capture(audioData.data());
        passes.push_back(n);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(passes[0], CHUNK_BYTES);
    // The rest (about half a second) comes with the next pass.
    EXPECT_GT(passes[1], CHUNK_BYTES / 4);
    EXPECT_LT(passes[1], CHUNK_BYTES);
    EXPECT_EQ(std::string(audioData.begin() + CHUNK_BYTES, audioData.end()), std::string(GUARD, '\x5a'));
}

TEST_F(AudioSenderTest, StreamCarriesTheMicrophoneUntilTheCallEnds)
{
    LoopbackPair pair;
    auto body = run_async([&] { run_stream_on(m_sender, pair.far); });
    auto received = run_async([&] {
        const auto data = read_to_end(pair.near);
        EXPECT_EQ(data.size() % SAMPLE_BYTES, 0u);
        // About 1.5 s of sound; never more than the time allows.
        EXPECT_GT(data.size(), static_cast<size_t>(CHUNK_BYTES));
        EXPECT_LT(data.size(), static_cast<size_t>(CHUNK_BYTES) * 4);
    });
    std::this_thread::sleep_for(1500ms);
    m_state = CALL_STOPPING;
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    body.get();
    // The sender's half-close ends the stream on the peer's side.
    ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
    received.get();
}

TEST_F(AudioSenderTest, PeersHalfCloseEndsTheSenderWithoutOneOfItsOwn)
{
    LoopbackPair pair;
    auto body = run_async([&] { run_stream_on(m_sender, pair.far); });
    std::this_thread::sleep_for(300ms);
    ::shutdown(pair.near, SHUT_WR);
    ASSERT_EQ(body.wait_for(5s), std::future_status::ready);
    body.get();
    // Drain what was sent; then the stream stays open and quiet.
    char buf[65536];
    while (readable_within(pair.near, 200)) ASSERT_GT(::recv(pair.near, buf, sizeof(buf), 0), 0);
}

// Run without any sound server: the constructors fail on the driver's thread.
TEST(NoSoundServer, RunnersFailToConstructWithTheirChecks)
{
    CallState state{CALL_STARTING};
    struct Case {
        const char *unit;
        const char *text;
        std::function<void()> construct;
    };
    const Case cases[] = {
        {"CSoundCapture", "!m_audioCaptureDevice", [&] { CAudioSender(nullptr, "x", &state, 0); }},
        {"CAudioReceiver", "!m_audioDevice", [&] { CAudioReceiver(nullptr, "x", &state, 0); }},
    };
    for (const Case &c : cases) {
        try {
            c.construct();
            ADD_FAILURE() << c.unit << " constructed without a sound server";
        } catch (const CBoolError &error) {
            EXPECT_EQ(error.m_file, c.unit);
            EXPECT_EQ(error.m_text, c.text);
        }
    }
}

} // namespace
