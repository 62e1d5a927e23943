// A camera for tests, loaded into the program with LD_PRELOAD: it answers
// open("/dev/video0") with an in-memory file whose pages are the capture
// buffers (so the capture library's own mmap works) and the V4L2 requests a
// capture library makes, with 640x480 BGR24 frames.
//
// Like a real camera it takes a frame every 1/30 s from STREAMON on, read or
// not: each frame goes into the oldest buffer the reader has queued, or is
// dropped when none is queued, and DQBUF hands out the oldest filled buffer
// (waiting for the next frame when none is filled). A reader that falls
// behind therefore gets old frames, as it would from real hardware.
//
// Each frame carries its number, counted in frame periods since streaming
// began, and the CLOCK_MONOTONIC time it was taken, so that a test can tell
// which frame it sees and how old it is from a screenshot:
//   rows   0-159  the tint colour
//   rows 160-239  32 bars of 20 pixels: the time taken in milliseconds,
//                 modulo 2^32, the leftmost bar for the highest bit
//   rows 240-479  16 stripes of 40 pixels: the frame number, likewise
// White is 1 and black is 0. The buffer's timestamp and sequence say the same.
//
// Environment: CAMERA_STANDIN_TINT="r,g,b" (default 40,90,160) tells two
// cameras apart; CAMERA_STANDIN_EMPTY=1 makes a camera that opens but never
// delivers a frame; CAMERA_STANDIN_DEBUG=1 logs requests it does not know.

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int FPS = 30;
constexpr int FRAME_BYTES = WIDTH * HEIGHT * 3;  // a whole number of pages
constexpr int MAX_BUFFERS = 8;
constexpr int BAND_ROWS = 160;
constexpr int STRIPES = 16;
const char DEVICE[] = "/dev/video0";

constexpr int STAMP_ROWS_END = 240;
constexpr int STAMP_BARS = 32;

// A first-in first-out list of buffer indexes.
struct BufferQueue {
    int order[MAX_BUFFERS] = {};
    int length = 0;

    void push(int index) { order[length++] = index; }
    int pop()
    {
        const int index = order[0];
        --length;
        std::memmove(order, order + 1, sizeof(int) * static_cast<size_t>(length));
        return index;
    }
};

// What the reader learns with a filled buffer.
struct Taken {
    long number = 0;
    long long nanoseconds = 0;  // CLOCK_MONOTONIC
};

struct Session {
    int fd = -1;
    int buffers = 0;
    bool queued[MAX_BUFFERS] = {};  // with the camera: empty or filled
    BufferQueue empty;              // queued, waiting for a frame
    BufferQueue filled;             // holding a frame, waiting for DQBUF
    Taken taken[MAX_BUFFERS];
    bool streaming = false;
    long long start = 0;  // CLOCK_MONOTONIC nanoseconds of STREAMON
    long nextFrame = 0;   // the number of the next frame to take
};

std::mutex sessionsLock;
Session sessions[4];

template <typename T> T real(const char *name)
{
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

bool debug() { return std::getenv("CAMERA_STANDIN_DEBUG") != nullptr; }

Session *find(int fd)
{
    for (Session &s : sessions)
        if (s.fd == fd && fd >= 0) return &s;
    return nullptr;
}

bool is_device(const char *path) { return path && std::strcmp(path, DEVICE) == 0; }

int open_device()
{
    const int fd = ::memfd_create("camera-standin", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> lock(sessionsLock);
    for (Session &s : sessions) {
        if (s.fd < 0) {
            s = Session();
            s.fd = fd;
            return fd;
        }
    }
    real<int (*)(int)>("close")(fd);
    errno = EBUSY;
    return -1;
}

long long monotonic_nanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long frame_time(const Session &s, long number) { return s.start + number * 1000000000LL / FPS; }

void tint(unsigned char bgr[3])
{
    int r = 40, g = 90, b = 160;
    if (const char *text = std::getenv("CAMERA_STANDIN_TINT")) std::sscanf(text, "%d,%d,%d", &r, &g, &b);
    bgr[0] = static_cast<unsigned char>(b);
    bgr[1] = static_cast<unsigned char>(g);
    bgr[2] = static_cast<unsigned char>(r);
}

// One row of bars for the bits of value, the leftmost for the highest.
void paint_bits(unsigned char *row, unsigned long long value, int bits)
{
    for (int x = 0; x < WIDTH; ++x) {
        const int bit = bits - 1 - x / (WIDTH / bits);
        std::memset(row + x * 3, (value >> bit) & 1 ? 255 : 0, 3);
    }
}

void write_frame(int fd, int index, const Taken &taken)
{
    std::vector<unsigned char> frame(FRAME_BYTES);
    unsigned char band[3];
    tint(band);
    const unsigned long long milliseconds = static_cast<unsigned long long>(taken.nanoseconds / 1000000) & 0xffffffffULL;
    const size_t rowBytes = WIDTH * 3;
    for (int x = 0; x < WIDTH; ++x) std::memcpy(frame.data() + x * 3, band, 3);
    paint_bits(frame.data() + BAND_ROWS * rowBytes, milliseconds, STAMP_BARS);
    paint_bits(frame.data() + STAMP_ROWS_END * rowBytes, static_cast<unsigned long long>(taken.number), STRIPES);
    for (int y = 1; y < HEIGHT; ++y) {
        const int model = y < BAND_ROWS ? 0 : y < STAMP_ROWS_END ? BAND_ROWS : STAMP_ROWS_END;
        if (y != model) std::memcpy(frame.data() + y * rowBytes, frame.data() + model * rowBytes, rowBytes);
    }
    ::pwrite(fd, frame.data(), FRAME_BYTES, static_cast<off_t>(index) * FRAME_BYTES);
}

void fill_format(v4l2_format *format)
{
    const auto type = format->type;
    std::memset(format, 0, sizeof(*format));
    format->type = type;
    format->fmt.pix.width = WIDTH;
    format->fmt.pix.height = HEIGHT;
    format->fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format->fmt.pix.field = V4L2_FIELD_NONE;
    format->fmt.pix.bytesperline = WIDTH * 3;
    format->fmt.pix.sizeimage = FRAME_BYTES;
    format->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

void fill_buffer(v4l2_buffer *buffer, int index, const Session &s)
{
    const auto type = buffer->type;
    std::memset(buffer, 0, sizeof(*buffer));
    buffer->type = type;
    buffer->index = static_cast<unsigned>(index);
    buffer->memory = V4L2_MEMORY_MMAP;
    buffer->length = FRAME_BYTES;
    buffer->m.offset = static_cast<unsigned>(index * FRAME_BYTES);
    buffer->field = V4L2_FIELD_NONE;
    buffer->flags = V4L2_BUF_FLAG_MAPPED | (s.queued[index] ? V4L2_BUF_FLAG_QUEUED : 0);
}

int fail(int code)
{
    errno = code;
    return -1;
}

// Takes every frame due by now: into the oldest empty queued buffer, or
// dropped when there is none. Called with the lock held.
void take_frames(Session &s)
{
    const long long now = monotonic_nanoseconds();
    for (; frame_time(s, s.nextFrame) <= now; ++s.nextFrame) {
        if (s.empty.length == 0) continue;
        const int index = s.empty.pop();
        s.taken[index] = {s.nextFrame, frame_time(s, s.nextFrame)};
        write_frame(s.fd, index, s.taken[index]);
        s.filled.push(index);
    }
}

// Hands out the oldest filled buffer, waiting for the next frame while none
// is filled.
int dequeue(int fd, v4l2_buffer *buffer)
{
    for (;;) {
        long long nextFrameTime;
        {
            std::lock_guard<std::mutex> lock(sessionsLock);
            Session *s = find(fd);
            if (!s || !s->streaming) return fail(EINVAL);
            if (std::getenv("CAMERA_STANDIN_EMPTY")) return fail(EIO);
            take_frames(*s);
            if (s->filled.length > 0) {
                const int index = s->filled.pop();
                s->queued[index] = false;
                fill_buffer(buffer, index, *s);
                buffer->flags |= V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
                buffer->bytesused = FRAME_BYTES;
                buffer->sequence = static_cast<unsigned>(s->taken[index].number);
                buffer->timestamp.tv_sec = s->taken[index].nanoseconds / 1000000000LL;
                buffer->timestamp.tv_usec = s->taken[index].nanoseconds % 1000000000LL / 1000;
                return 0;
            }
            if (s->empty.length == 0) return fail(EINVAL);
            nextFrameTime = frame_time(*s, s->nextFrame);
        }
        const long long wait = nextFrameTime - monotonic_nanoseconds();
        if (wait > 0) ::usleep(static_cast<useconds_t>(wait / 1000 + 1));
    }
}

int device_ioctl(int fd, unsigned long request, void *argument)
{
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *caps = static_cast<v4l2_capability *>(argument);
        std::memset(caps, 0, sizeof(*caps));
        std::strcpy(reinterpret_cast<char *>(caps->driver), "standin");
        std::strcpy(reinterpret_cast<char *>(caps->card), "Camera Stand-in");
        std::strcpy(reinterpret_cast<char *>(caps->bus_info), "platform:standin");
        caps->version = 0x050a00;
        caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto *input = static_cast<v4l2_input *>(argument);
        if (input->index != 0) return fail(EINVAL);
        const auto index = input->index;
        std::memset(input, 0, sizeof(*input));
        input->index = index;
        std::strcpy(reinterpret_cast<char *>(input->name), "Camera");
        input->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int *>(argument) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int *>(argument) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUM_FMT: {
        auto *description = static_cast<v4l2_fmtdesc *>(argument);
        if (description->index != 0 || description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::strcpy(reinterpret_cast<char *>(description->description), "BGR24");
        description->pixelformat = V4L2_PIX_FMT_BGR24;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        auto *format = static_cast<v4l2_format *>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        fill_format(format);
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *size = static_cast<v4l2_frmsizeenum *>(argument);
        if (size->index != 0) return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = WIDTH;
        size->discrete.height = HEIGHT;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *interval = static_cast<v4l2_frmivalenum *>(argument);
        if (interval->index != 0) return fail(EINVAL);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete.numerator = 1;
        interval->discrete.denominator = FPS;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto *parameters = static_cast<v4l2_streamparm *>(argument);
        if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        std::memset(&parameters->parm, 0, sizeof(parameters->parm));
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters->parm.capture.timeperframe.numerator = 1;
        parameters->parm.capture.timeperframe.denominator = FPS;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *request = static_cast<v4l2_requestbuffers *>(argument);
        if (request->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        std::lock_guard<std::mutex> lock(sessionsLock);
        Session *s = find(fd);
        if (!s || s->streaming) return fail(EBUSY);
        int count = static_cast<int>(request->count);
        if (count > MAX_BUFFERS) count = MAX_BUFFERS;
        if (::ftruncate(fd, static_cast<off_t>(count) * FRAME_BYTES) != 0) return -1;
        s->buffers = count;
        s->empty = BufferQueue();
        s->filled = BufferQueue();
        std::memset(s->queued, 0, sizeof(s->queued));
        request->count = static_cast<unsigned>(count);
        request->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto *buffer = static_cast<v4l2_buffer *>(argument);
        std::lock_guard<std::mutex> lock(sessionsLock);
        Session *s = find(fd);
        const int index = static_cast<int>(buffer->index);
        if (!s || index < 0 || index >= s->buffers) return fail(EINVAL);
        if (request == VIDIOC_QBUF && !s->queued[index]) {
            // Frames due before it was queued went elsewhere or were lost.
            if (s->streaming) take_frames(*s);
            s->queued[index] = true;
            s->empty.push(index);
        }
        fill_buffer(buffer, index, *s);
        return 0;
    }
    case VIDIOC_DQBUF:
        return dequeue(fd, static_cast<v4l2_buffer *>(argument));
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        std::lock_guard<std::mutex> lock(sessionsLock);
        Session *s = find(fd);
        if (!s) return fail(EINVAL);
        const bool on = request == VIDIOC_STREAMON;
        if (on && !s->streaming) {
            s->start = monotonic_nanoseconds();
            s->nextFrame = 0;
        } else if (!on) {
            s->empty = BufferQueue();
            s->filled = BufferQueue();
            std::memset(s->queued, 0, sizeof(s->queued));
        }
        s->streaming = on;
        return 0;
    }
    default:
        if (debug()) std::fprintf(stderr, "camera stand-in: request 0x%lx not supported\n", request);
        return fail(request == VIDIOC_QUERYCTRL || request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL ? EINVAL
                                                                                                       : ENOTTY);
    }
}

int open_with(const char *path, int flags, mode_t mode, const char *name)
{
    if (is_device(path)) return open_device();
    return real<int (*)(const char *, int, ...)>(name)(path, flags, mode);
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with(path, flags, mode, "open");
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with(path, flags, mode, "open64");
}

int openat(int directory, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (is_device(path)) return open_device();
    return real<int (*)(int, const char *, int, ...)>("openat")(directory, path, flags, mode);
}

int openat64(int directory, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    if (is_device(path)) return open_device();
    return real<int (*)(int, const char *, int, ...)>("openat64")(directory, path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    if (is_device(path)) return open_device();
    return real<int (*)(const char *, int)>("__open_2")(path, flags);
}

int __open64_2(const char *path, int flags)
{
    if (is_device(path)) return open_device();
    return real<int (*)(const char *, int)>("__open64_2")(path, flags);
}

int close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(sessionsLock);
        if (Session *s = find(fd)) s->fd = -1;
    }
    return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    bool ours;
    {
        std::lock_guard<std::mutex> lock(sessionsLock);
        ours = find(fd) != nullptr;
    }
    if (ours) return device_ioctl(fd, request, argument);
    return real<int (*)(int, unsigned long, void *)>("ioctl")(fd, request, argument);
}

} // extern "C"
