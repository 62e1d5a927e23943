// A camera for tests, loaded into the program with LD_PRELOAD: it answers
// open("/dev/video0") with an in-memory file whose pages are the capture
// buffers (so the capture library's own mmap works) and the V4L2 requests a
// capture library makes, with 640x480 BGR24 frames paced to 30 fps.
//
// Each frame carries its number, counted in frame periods since streaming
// began, so a test can tell which frame it sees: rows 0 to 159 are the tint
// colour, rows 160 to 479 are 16 stripes of 40 pixels, the leftmost for the
// highest bit of the number, white for 1 and black for 0.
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

struct Session {
    int fd = -1;
    int buffers = 0;
    bool queued[MAX_BUFFERS] = {};
    int queueOrder[MAX_BUFFERS] = {};  // FIFO of queued buffer indexes
    int queueLength = 0;
    bool streaming = false;
    timespec start{};
    long lastFrame = -1;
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

double seconds_since(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

void tint(unsigned char bgr[3])
{
    int r = 40, g = 90, b = 160;
    if (const char *text = std::getenv("CAMERA_STANDIN_TINT")) std::sscanf(text, "%d,%d,%d", &r, &g, &b);
    bgr[0] = static_cast<unsigned char>(b);
    bgr[1] = static_cast<unsigned char>(g);
    bgr[2] = static_cast<unsigned char>(r);
}

void write_frame(int fd, int index, long number)
{
    std::vector<unsigned char> frame(FRAME_BYTES);
    unsigned char band[3];
    tint(band);
    for (int y = 0; y < HEIGHT; ++y) {
        unsigned char *row = frame.data() + y * WIDTH * 3;
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char *pixel = row + x * 3;
            if (y < BAND_ROWS) {
                std::memcpy(pixel, band, 3);
            } else {
                const int bit = STRIPES - 1 - x / (WIDTH / STRIPES);
                std::memset(pixel, (number >> bit) & 1 ? 255 : 0, 3);
            }
        }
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

// Waits for the next frame period, then fills the oldest queued buffer.
int dequeue(int fd, v4l2_buffer *buffer)
{
    int index;
    long number;
    timespec start;
    {
        std::lock_guard<std::mutex> lock(sessionsLock);
        Session *s = find(fd);
        if (!s || !s->streaming || s->queueLength == 0) return fail(EINVAL);
        if (std::getenv("CAMERA_STANDIN_EMPTY")) return fail(EIO);
        index = s->queueOrder[0];
        // Frames come at fixed periods; a slow reader misses some, as with
        // a real camera.
        number = static_cast<long>(seconds_since(s->start) * FPS);
        if (number <= s->lastFrame) number = s->lastFrame + 1;
        s->lastFrame = number;
        start = s->start;
    }
    const double wait = static_cast<double>(number) / FPS - seconds_since(start);
    if (wait > 0) ::usleep(static_cast<useconds_t>(wait * 1e6));
    write_frame(fd, index, number);
    std::lock_guard<std::mutex> lock(sessionsLock);
    Session *s = find(fd);
    if (!s) return fail(EINVAL);
    s->queued[index] = false;
    --s->queueLength;
    std::memmove(s->queueOrder, s->queueOrder + 1, sizeof(int) * static_cast<size_t>(s->queueLength));
    fill_buffer(buffer, index, *s);
    buffer->flags |= V4L2_BUF_FLAG_DONE;
    buffer->bytesused = FRAME_BYTES;
    buffer->sequence = static_cast<unsigned>(number);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    buffer->timestamp.tv_sec = now.tv_sec;
    buffer->timestamp.tv_usec = now.tv_nsec / 1000;
    return 0;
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
        s->queueLength = 0;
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
            s->queued[index] = true;
            s->queueOrder[s->queueLength++] = index;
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
        s->streaming = request == VIDIOC_STREAMON;
        if (s->streaming) {
            clock_gettime(CLOCK_MONOTONIC, &s->start);
            s->lastFrame = -1;
        } else {
            s->queueLength = 0;
            std::memset(s->queued, 0, sizeof(s->queued));
        }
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
