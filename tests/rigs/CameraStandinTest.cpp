// The camera stand-in through the V4L2 requests a capture library makes,
// preloaded as in every test that uses it: it takes frames at its own pace
// whether they are read or not, hands out the oldest filled buffer, drops
// frames while no buffer is queued, and stamps each frame, in its buffer and
// in its pixels, with the time it was taken.

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BUFFERS = 4;
constexpr long long FRAME_NANOSECONDS = 1000000000LL / 30;

long long monotonic_nanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The bits painted as black or white bars across row y.
uint64_t read_bars(const unsigned char *frame, int y, int bars)
{
    uint64_t value = 0;
    const int width = 640 / bars;
    for (int bar = 0; bar < bars; ++bar) {
        const unsigned char blue = frame[(y * 640 + bar * width + width / 2) * 3];
        EXPECT_TRUE(blue == 0 || blue == 255) << "bar " << bar << " of row " << y;
        value = value << 1 | (blue == 255);
    }
    return value;
}

struct Frame {
    unsigned index;
    long number;         // the buffer's sequence
    long long taken;     // the buffer's timestamp, nanoseconds
    uint64_t painted;    // the frame number in the stripes
    uint64_t paintedMs;  // the time in the bars
};

class Camera {
public:
    Camera()
    {
        fd = ::open("/dev/video0", O_RDWR | O_NONBLOCK);
        if (fd < 0) return;
        v4l2_requestbuffers request{};
        request.count = BUFFERS;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        EXPECT_EQ(::ioctl(fd, VIDIOC_REQBUFS, &request), 0);
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer = describe(i);
            EXPECT_EQ(::ioctl(fd, VIDIOC_QUERYBUF, &buffer), 0);
            void *map = ::mmap(nullptr, buffer.length, PROT_READ, MAP_SHARED, fd, buffer.m.offset);
            EXPECT_NE(map, MAP_FAILED);
            maps.push_back(static_cast<unsigned char *>(map));
            length = buffer.length;
        }
    }
    ~Camera()
    {
        for (unsigned char *map : maps) ::munmap(map, length);
        if (fd >= 0) ::close(fd);
    }

    static v4l2_buffer describe(unsigned index)
    {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        return buffer;
    }
    void queue(unsigned index)
    {
        v4l2_buffer buffer = describe(index);
        EXPECT_EQ(::ioctl(fd, VIDIOC_QBUF, &buffer), 0);
    }
    void stream()
    {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        EXPECT_EQ(::ioctl(fd, VIDIOC_STREAMON, &type), 0);
    }
    Frame dequeue()
    {
        v4l2_buffer buffer = describe(0);
        EXPECT_EQ(::ioctl(fd, VIDIOC_DQBUF, &buffer), 0);
        const unsigned char *frame = maps.at(buffer.index);
        return {buffer.index, static_cast<long>(buffer.sequence),
                buffer.timestamp.tv_sec * 1000000000LL + buffer.timestamp.tv_usec * 1000LL, read_bars(frame, 300, 16),
                read_bars(frame, 200, 32)};
    }

    int fd = -1;
    std::vector<unsigned char *> maps;
    size_t length = 0;
};

TEST(CameraStandin, SlowReaderGetsTheOldestFramesAndMissesThoseWithoutABuffer)
{
    Camera camera;
    ASSERT_GE(camera.fd, 0);
    ASSERT_EQ(camera.maps.size(), static_cast<size_t>(BUFFERS));
    for (unsigned i = 0; i < BUFFERS; ++i) camera.queue(i);
    const long long before = monotonic_nanoseconds();
    camera.stream();
    // Long enough for more frames than buffers.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    std::vector<Frame> frames;
    for (int i = 0; i < BUFFERS; ++i) frames.push_back(camera.dequeue());
    for (int i = 0; i < BUFFERS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].number, i) << "not the oldest filled buffer first";
        EXPECT_EQ(frames[i].painted, static_cast<uint64_t>(i));
        EXPECT_EQ(frames[i].paintedMs, static_cast<uint64_t>(frames[i].taken / 1000000) & 0xffffffffULL);
        EXPECT_NEAR(static_cast<double>(frames[i].taken - frames[0].taken), i * FRAME_NANOSECONDS, 2e3);
    }
    EXPECT_GE(frames[0].taken, before - 1000);  // microseconds in the buffer
    EXPECT_LT(frames[0].taken, before + FRAME_NANOSECONDS) << "the first frame is taken at once";

    // The frames taken while every buffer was full are lost: the next one is
    // taken after its buffer came back.
    const long long requeued = monotonic_nanoseconds();
    camera.queue(frames[0].index);
    const Frame next = camera.dequeue();
    EXPECT_GE(next.number, 12);
    EXPECT_GE(next.taken, requeued - 1000);
    EXPECT_EQ(next.painted, static_cast<uint64_t>(next.number));
    EXPECT_NEAR(static_cast<double>(next.taken - frames[0].taken), next.number * FRAME_NANOSECONDS, 2e3);
}

} // namespace
