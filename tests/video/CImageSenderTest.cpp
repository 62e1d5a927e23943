// The sender with the camera stand-in preloaded (see tests/rigs), on a real
// loopback connection.

#include "net/IHost.h"
#include "tests/support/StreamOn.h"
#include "tests/support/LoopbackPair.h"
#include "video/CImageSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(CImageSender, HeaderOfTheCameraFramesGoesOutAlone)
{
    CallState state{CALL_STARTING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    CBorrowedConnection far(pair.far);
    ImageInfo imageInfo{};
    ASSERT_TRUE(sender.sendImageInfo(far, imageInfo));

    const unsigned char expected[IMAGE_INFO_BYTES] = {0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0, 0x10, 0, 0, 0};
    unsigned char bytes[IMAGE_INFO_BYTES];
    ASSERT_TRUE(IHost::recv_data(pair.near, reinterpret_cast<char *>(bytes), IMAGE_INFO_BYTES));
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + IMAGE_INFO_BYTES),
              std::vector<unsigned char>(expected, expected + IMAGE_INFO_BYTES));
    EXPECT_FALSE(IHost::is_readable(pair.near)) << "the frame itself is not sent";
}

// A camera that opens but gives only empty frames: the sender keeps asking
// while the call starts, and gives up as soon as the call stops.
TEST(CImageSender, CameraWithoutFramesDoesNotHoldUpTheEndOfTheCall)
{
    // Set for the sender's whole life: the camera reads it on every frame,
    // and changing the environment under a reader is a crash.
    struct EmptyCamera {
        EmptyCamera() { ::setenv("CAMERA_STANDIN_EMPTY", "1", 1); }
        ~EmptyCamera() { ::unsetenv("CAMERA_STANDIN_EMPTY"); }
    } emptyCamera;
    CallState state{CALL_STARTING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    auto stream = std::async(std::launch::async, [&] { run_stream_on(sender, pair.far); });
    EXPECT_EQ(stream.wait_for(500ms), std::future_status::timeout);

    state = CALL_STOPPING;
    const auto stopped = std::chrono::steady_clock::now();
    const auto status = stream.wait_for(5s);
    const auto took = std::chrono::steady_clock::now() - stopped;
    // Frames again, so that a sender that missed the stop still ends and
    // the test fails instead of hanging.
    if (status != std::future_status::ready) ::unsetenv("CAMERA_STANDIN_EMPTY");
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(IHost::is_readable(pair.near)) << "no header without a frame";
    stream.get();
}

// The receiver's half-close ends the stream; the sender leaves its own
// direction as it is (its connection is closed right after).
TEST(CImageSender, EndsWithoutItsOwnHalfCloseWhenItsReceiverHalfCloses)
{
    CallState state{CALL_RUNNING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    auto stream = std::async(std::launch::async, [&] { run_stream_on(sender, pair.far); });
    char buf[65536];
    size_t got = 0;
    // The header and a whole 640x480 frame have come.
    while (got < IMAGE_INFO_BYTES + 640 * 480 * 3) {
        const ssize_t n = ::recv(pair.near, buf, sizeof(buf), 0);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    ::shutdown(pair.near, SHUT_WR);
    // Read on while it ends, so that no send of its own can block it.
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool done = stream.wait_for(0ms) == std::future_status::ready;
        while (IHost::is_readable(pair.near)) {
            const ssize_t n = ::recv(pair.near, buf, sizeof(buf), 0);
            ASSERT_NE(n, 0) << "the sender half-closed";
            ASSERT_GT(n, 0);
        }
        if (done) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ended) << "the sender did not end";
    stream.get();
}

constexpr int FRAME_BYTES = 640 * 480 * 3;

// The time the stand-in took a frame, from its bars (row 200, 32 bars).
uint32_t stamp_ms(const std::vector<char> &frame)
{
    uint32_t value = 0;
    for (int bar = 0; bar < 32; ++bar)
        value = value << 1 | (static_cast<unsigned char>(frame[(200 * 640 + bar * 20 + 10) * 3]) == 255);
    return value;
}

// A receiver slower than the camera, on a connection with little buffer:
// every frame the sender sends must be the newest one when it starts to
// send, not one that waited in the camera's buffers meanwhile. Frames are
// read a pause apart, so the newest frames lie about a pause apart too
// (more on a loaded machine), while frames that waited in the camera's
// buffers lie one camera period (33 ms) apart.
TEST(CImageSender, SendsTheNewestFrameToASlowReceiver)
{
    constexpr int PAUSE_MS = 150;
    constexpr int FRAMES = 8;
    CallState state{CALL_RUNNING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    const int small = 32 * 1024;
    ::setsockopt(pair.far, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ::setsockopt(pair.near, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    auto stream = std::async(std::launch::async, [&] { run_stream_on(sender, pair.far); });

    std::vector<char> frame(FRAME_BYTES);
    ASSERT_TRUE(IHost::recv_data(pair.near, frame.data(), IMAGE_INFO_BYTES));
    std::vector<uint32_t> stamps;
    for (int i = 0; i < FRAMES; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
        ASSERT_TRUE(IHost::recv_data(pair.near, frame.data(), FRAME_BYTES));
        // The first frames may have been taken before the pauses began.
        if (i >= 2) stamps.push_back(stamp_ms(frame));
    }
    state = CALL_STOPPING;
    pair.close_near();
    stream.wait();

    std::vector<int> steps;
    for (size_t i = 1; i < stamps.size(); ++i) steps.push_back(static_cast<int>(stamps[i] - stamps[i - 1]));
    std::sort(steps.begin(), steps.end());
    const int median = steps[steps.size() / 2];
    EXPECT_GE(median, PAUSE_MS / 2) << "frames taken " << steps.front() << " to " << steps.back() << " ms apart";
}

} // namespace
