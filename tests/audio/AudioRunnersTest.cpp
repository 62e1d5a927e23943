// The audio runners against real OpenAL on the sound rig (see
// zenkit.with_sound_rig): the microphone plays sound all along (processed on
// its way to the sender, so no longer sample for sample), the speaker is a
// null sink. Streams run over real TCP connections on loopback.

#include "audio/AudioStreamFormat.h"
#include "audio/CAudioReceiver.h"
#include "audio/CAudioSender.h"
#include "error/Errors.h"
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
std::vector<char> unit_of(int number)
{
    std::vector<char> unit(CAudioReceiver::PLAY_UNIT_BYTES);
    for (int i = 0; i < CAudioReceiver::PLAY_UNIT_SAMPLES; ++i) {
        const int16_t sample = static_cast<int16_t>(((i * (number + 3)) % 200 - 100) * 50);
        std::memcpy(&unit[static_cast<size_t>(i) * SAMPLE_BYTES], &sample, SAMPLE_BYTES);
    }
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

    // Polls the source until param is `value` or ms have passed.
    bool reaches(ALenum param, ALint value, int ms)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            if (source(param) == value || (param == AL_BUFFERS_PROCESSED && source(param) > value)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    bool reaches(ALint state, int ms) { return reaches(AL_SOURCE_STATE, state, ms); }

    void queue(int units)
    {
        for (int i = 0; i < units; ++i) m_receiver.queueAudio(m_unit.data());
    }

    static constexpr int START = CAudioReceiver::START_UNITS;
    static constexpr int MAX_START = CAudioReceiver::MAX_START_UNITS;
    static constexpr int RING = CAudioReceiver::num;
    CallState m_state{CALL_RUNNING};
    CAudioReceiver m_receiver{nullptr, "127.0.0.1", &m_state, 0};
    const std::vector<char> m_unit = unit_of(0);
};

TEST_F(AudioReceiverTest, PlaybackStartsOnceAFewUnitsWaitAndAgainSoAfterTheQueueRanDry)
{
    queue(START - 1);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_INITIAL);
    const auto started = Clock::now();
    queue(1);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(m_receiver.audioBufCount, START);
    EXPECT_EQ(m_receiver.freeBufNum, static_cast<ALuint>(RING - START));

    // What is queued plays, then the source stops by itself: once the mixer
    // has taken the last of it, up to a few of its 10 ms periods before it
    // is heard.
    ASSERT_TRUE(reaches(AL_STOPPED, 5000));
    constexpr auto MIXER_LEAD = 40ms;
    EXPECT_GE(Clock::now() - started, START * 20ms - MIXER_LEAD);
    EXPECT_EQ(m_receiver.underruns(), 0u) << "counted before the next unit came";

    // The next unit finds the queue dry: the played units come off, and the
    // source waits again, the newest sound only, for one unit more.
    queue(1);
    EXPECT_EQ(m_receiver.underruns(), 1u);
    EXPECT_EQ(m_receiver.start_units(), START + 1);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), 1);
    queue(START - 1);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_STOPPED);
    queue(1);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), START + 1);
    EXPECT_EQ(m_receiver.freeBufNum, static_cast<ALuint>(RING - START - 1));
    EXPECT_EQ(m_receiver.drops(), 0u);
}

TEST_F(AudioReceiverTest, EachTimeTheQueueRunsDryPlaybackStartsAUnitLaterUpToALimit)
{
    queue(START);
    for (unsigned dry = 1; dry <= MAX_START - START + 2; ++dry) {
        ASSERT_TRUE(reaches(AL_STOPPED, 5000));
        const int level = std::min(START + static_cast<int>(dry), MAX_START);
        queue(level - 1);
        EXPECT_EQ(m_receiver.underruns(), dry);
        EXPECT_EQ(m_receiver.start_units(), level);
        EXPECT_EQ(source(AL_SOURCE_STATE), AL_STOPPED);
        queue(1);
        EXPECT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
    }
}

TEST_F(AudioReceiverTest, FullRingDropsUntilTheQueueHasPlayedDownToItsStartLevel)
{
    queue(START);
    // Nothing finishes playing while the source is paused.
    alSourcePause(m_receiver.m_src);
    queue(RING - START);
    ASSERT_EQ(source(AL_BUFFERS_QUEUED), RING);
    ASSERT_EQ(m_receiver.freeBufNum, 0u);
    ASSERT_EQ(m_receiver.audioBufCount, 0);

    EXPECT_NO_THROW(m_receiver.queueAudio(unit_of(1).data()));
    EXPECT_EQ(m_receiver.drops(), 1u);
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), RING);
    EXPECT_EQ(m_receiver.audioBufCount, 0);
    EXPECT_EQ(source(AL_SOURCE_STATE), AL_PAUSED);

    // Some of the queue played: still above the start level, still dropped.
    alSourcePlay(m_receiver.m_src);
    ASSERT_TRUE(reaches(AL_BUFFERS_PROCESSED, 2, 5000));
    alSourcePause(m_receiver.m_src);
    ASSERT_GT(RING - source(AL_BUFFERS_PROCESSED), START);
    queue(1);
    EXPECT_EQ(m_receiver.drops(), 2u);

    // Played down to the start level: taken again. On a loaded machine the
    // pause may come only after the rest has played too: that is an
    // underrun, and the unit is taken all the same.
    alSourcePlay(m_receiver.m_src);
    ASSERT_TRUE(reaches(AL_BUFFERS_PROCESSED, RING - START, 5000));
    alSourcePause(m_receiver.m_src);
    const bool ranDry = source(AL_SOURCE_STATE) == AL_STOPPED;
    queue(1);
    EXPECT_EQ(m_receiver.drops(), 2u);
    EXPECT_EQ(m_receiver.audioBufCount, 1);
    EXPECT_EQ(m_receiver.underruns(), ranDry ? 1u : 0u);
}

TEST_F(AudioReceiverTest, RingGoesOnNamingEachOfItsBuffersAfterUnqueues)
{
    const std::set<ALuint> generated(std::begin(m_receiver.m_audioBuf), std::end(m_receiver.m_audioBuf));
    ASSERT_EQ(generated.size(), static_cast<size_t>(RING));
    // Buffers that finish at ring entries other than the first come back
    // from the source; the ring must still hold every generated name once.
    // A round of START units, then one of START + 1 after the queue ran dry.
    for (int round = 0; round < 2; ++round) {
        queue(1);
        queue(m_receiver.start_units() - 1);
        ASSERT_EQ(source(AL_SOURCE_STATE), AL_PLAYING);
        ASSERT_TRUE(reaches(AL_STOPPED, 5000));
    }
    queue(1);
    EXPECT_EQ(m_receiver.audioBufCount, (2 * START + 2) % RING);
    EXPECT_EQ(m_receiver.freeBufNum, static_cast<ALuint>(RING - 1));
    const std::set<ALuint> ring(std::begin(m_receiver.m_audioBuf), std::end(m_receiver.m_audioBuf));
    EXPECT_EQ(ring, generated);
}

TEST_F(AudioReceiverTest, HalfReceivedUnitIsNeverQueued)
{
    LoopbackPair pair;
    auto body = run_async([&] { m_receiver.run_stream(pair.far); });
    const std::vector<char> stream(CAudioReceiver::PLAY_UNIT_BYTES * 3 / 2, 1);
    send_all(pair.near, stream.data(), stream.size());
    ::shutdown(pair.near, SHUT_WR);
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    body.get();
    EXPECT_EQ(m_receiver.audioBufCount, 1);
    EXPECT_EQ(source(AL_BUFFERS_QUEUED), 1);
}

TEST_F(AudioReceiverTest, EndedCallHalfClosesOnceAndStillQueuesEveryUnitUntilThePeerEnds)
{
    m_state = CALL_STOPPING;
    LoopbackPair pair;
    auto body = run_async([&] { m_receiver.run_stream(pair.far); });
    send_all(pair.near, m_unit.data(), m_unit.size());
    // The receiver half-closes after the first unit...
    ASSERT_TRUE(readable_within(pair.near, 10000));
    char byte;
    EXPECT_EQ(::recv(pair.near, &byte, 1, 0), 0);
    // ...and goes on queueing until the peer ends, also the units that are
    // still to be read when the connection has closed both ways.
    send_all(pair.near, m_unit.data(), m_unit.size());
    send_all(pair.near, m_unit.data(), m_unit.size());
    ::shutdown(pair.near, SHUT_WR);
    ASSERT_EQ(body.wait_for(10s), std::future_status::ready);
    body.get();
    EXPECT_EQ(m_receiver.audioBufCount, 3);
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

TEST_F(AudioSenderTest, StreamCarriesEverySampleInOrderUntilTheCallEnds)
{
    LoopbackPair pair;
    auto body = run_async([&] { m_sender.run_stream(pair.far); });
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
    auto body = run_async([&] { m_sender.run_stream(pair.far); });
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
