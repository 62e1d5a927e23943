// The sender with the camera stand-in preloaded (see tests/rigs), on a real
// loopback connection.

#include "LoopbackPair.h"
#include "net/IHost.h"
#include "video/CImageSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

using namespace std::chrono_literals;

TEST(CImageSender, HeaderOfTheCameraFramesGoesOutAlone)
{
    CallState state{CALL_STARTING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    ImageInfo imageInfo{};
    ASSERT_TRUE(sender.sendImageInfo(pair.far, imageInfo));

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
    ::setenv("CAMERA_STANDIN_EMPTY", "1", 1);
    CallState state{CALL_STARTING};
    CImageSender sender(nullptr, "", &state, 0, nullptr);
    LoopbackPair pair;
    auto stream = std::async(std::launch::async, [&] { sender.run_stream(pair.far); });
    EXPECT_EQ(stream.wait_for(500ms), std::future_status::timeout);

    state = CALL_STOPPING;
    const auto stopped = std::chrono::steady_clock::now();
    const auto status = stream.wait_for(5s);
    const auto took = std::chrono::steady_clock::now() - stopped;
    // Frames again, so that a sender that missed the stop still ends.
    ::unsetenv("CAMERA_STANDIN_EMPTY");
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(IHost::is_readable(pair.near)) << "no header without a frame";
    stream.get();
}

} // namespace
