// The receiver against a scripted sender on a real loopback connection.

#include "error/IError.h"
#include "net/IHost.h"
#include "tests/support/StreamOn.h"
#include "tests/support/LoopbackPair.h"
#include "video/CImageReceiver.h"
#include "video/ImageInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <string>
#include <vector>

namespace {

std::vector<char> header(int32_t cols, int32_t rows, int32_t type)
{
    char bytes[IMAGE_INFO_BYTES];
    encodeImageInfo({cols, rows, type}, bytes);
    return std::vector<char>(bytes, bytes + IMAGE_INFO_BYTES);
}

// Sends from the calling thread; where a test calls it before the receiver runs, the bytes must
// fit in the connection's buffers.
void send_all(SOCKET sock, const std::vector<char> &bytes)
{
    IHost::send_data(sock, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The receiver keeps a pointer to state, so state is declared first: it is built before the
// receiver and destroyed after it. A test steers the receiver by assigning to state.
struct Stream {
    CallState state{CALL_RUNNING};
    CImageReceiver receiver{nullptr, "", &state, 0, nullptr};
    LoopbackPair pair;
};

TEST(CImageReceiver, HeaderIsRefusedBeforeAnythingIsAllocated)
{
    // Compared with IError::m_text character for character, spaces included, so a condition
    // reworded in the receiver needs the same change here.
    const std::string size = "imageInfo.cols < 1 || imageInfo.rows < 1";
    const std::string type = "!isMatrixType(imageInfo.type)";
    const std::string large = "frameTooLarge(imageInfo)";
    // The large cases each break a different bound. 4096 x 2161 in CV_8UC3 is 26,554,368 bytes,
    // less than the accepted 35,389,440 of 4096 x 2160 in CV_8UC4, so pixels are bounded as well
    // as bytes. 1 x 5000000 is small in both and fails on its side alone. INT_MAX squared at 4096
    // bytes a pixel is about 2^74, beyond 64-bit arithmetic.
    const struct {
        const char *what;
        int32_t cols, rows, type;
        std::string refusal;  // empty: accepted
        size_t frameBytes;
    } cases[] = {
        {"camera frame", 640, 480, CV_8UC3, "", 921600},
        {"4K, 8-bit with alpha", 4096, 2160, CV_8UC4, "", size_t(4096) * 2160 * 4},
        {"4K upright", 2160, 4096, CV_8UC3, "", size_t(4096) * 2160 * 3},
        {"zero width", 0, 480, CV_8UC3, size, 0},
        {"negative height", 640, -480, CV_8UC3, size, 0},
        {"bits beyond the type", 640, 480, 0x1000 | CV_8UC3, type, 0},
        {"negative type", 640, 480, -1, type, 0},
        {"one row over 4K", 4096, 2161, CV_8UC3, large, 0},
        {"one column over the widest side", 4097, 16, CV_8UC3, large, 0},
        {"4K of wider pixels", 4096, 2160, CV_16UC3, large, 0},
        {"tall and narrow", 1, 5000000, CV_8UC3, large, 0},
        {"square over 4K", 4096, 4096, CV_8UC3, large, 0},
        {"largest numbers", INT_MAX, INT_MAX, CV_64FC(512), large, 0},
        {"wide and flat", INT_MAX, 1, CV_8UC1, large, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stream stream;
        // No pixels follow, so recvImageInfo has to decide from the header alone.
        send_all(stream.pair.near, header(c.cols, c.rows, c.type));
        cv::Mat image;
        CBorrowedConnection far(stream.pair.far);
        if (c.refusal.empty()) {
            stream.receiver.recvImageInfo(far, image);
            EXPECT_EQ(image.cols, c.cols);
            EXPECT_EQ(image.rows, c.rows);
            EXPECT_EQ(image.type(), c.type);
            EXPECT_EQ(image.total() * image.elemSize(), c.frameBytes);
            continue;
        }
        try {
            stream.receiver.recvImageInfo(far, image);
            ADD_FAILURE() << "accepted";
        } catch (const IError &error) {
            EXPECT_EQ(error.m_text, c.refusal);
        }
        // empty() is also true for a matrix with a zero dimension; the null data pointer shows
        // that no buffer was allocated.
        EXPECT_TRUE(image.empty());
        EXPECT_EQ(image.data, nullptr);
    }
}

// The sender ends the stream at different points; the receiver ends with
// the header's error when the header is cut, and quietly otherwise, without
// showing a frame that was cut short.
TEST(CImageReceiver, SenderThatClosesEarlyEndsTheStream)
{
    const std::vector<char> fullHeader = header(64, 48, CV_8UC3);
    const size_t frame = 64 * 48 * 3;
    const struct {
        const char *what;
        size_t bytes;  // of the header and frames, sent before the close
        bool fails;
    } cases[] = {
        {"inside the header", 5, true},
        {"after the header", IMAGE_INFO_BYTES, false},
        {"inside the first frame", IMAGE_INFO_BYTES + frame / 2, false},
        {"inside the third frame", IMAGE_INFO_BYTES + 2 * frame + 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stream stream;
        std::vector<char> bytes = fullHeader;
        // Cuts the header short or pads it with pixel bytes. A frame is 64 * 48 * 3 = 9216 bytes,
        // so the last case carries two whole frames and 7 bytes of a third.
        bytes.resize(c.bytes, '\x80');
        send_all(stream.pair.near, bytes);
        stream.pair.close_near();
        if (c.fails) {
            try {
                run_stream_on(stream.receiver, stream.pair.far);
                ADD_FAILURE() << "no error";
            } catch (const IError &error) {
                EXPECT_EQ(error.m_text, "!IHost::recv_data(clientSock, (char *)&imageInfo, sizeof(imageInfo))");
            }
        } else {
            EXPECT_NO_THROW(run_stream_on(stream.receiver, stream.pair.far));
        }
    }
}

// A receiver whose call stops half-closes and reads on to the sender's end;
// frames still on the way when both ends have closed are read without error.
TEST(CImageReceiver, StoppingReceiverHalfClosesOnceAndReadsToTheEnd)
{
    Stream stream;
    // Set before the thread starts, so the receiver finds the call stopping from its first look.
    stream.state = CALL_STOPPING;
    std::vector<char> bytes = header(64, 48, CV_8UC3);
    bytes.resize(bytes.size() + 40 * 64 * 48 * 3, '\x40');
    send_all(stream.pair.near, bytes);
    auto receiver = std::async(std::launch::async, [&] { run_stream_on(stream.receiver, stream.pair.far); });
    // The sender sees the half-close and ends its side.
    char byte;
    // A recv of 0 means the other end has shut down its sending side. This blocks until then, and
    // closing near only afterwards shows that the receiver did not wait for the sender's end
    // first.
    EXPECT_EQ(::recv(stream.pair.near, &byte, 1, 0), 0);
    stream.pair.close_near();
    // get() waits for the thread and rethrows what the receiver threw there.
    EXPECT_NO_THROW(receiver.get());
}

} // namespace
