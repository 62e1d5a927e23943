// Image stream figures, printed: throughput over loopback for three frame
// sizes beside the raw loopback TCP ceiling of the same run ("throughput"),
// and the mean frame time that the statistics overlay shows in a loopback
// call of the real image runners with the camera stand-in ("call": needs a
// display and the stand-in preloaded; bench/video_stream.py arranges both).

#include "net/CClient.h"
#include "net/CServer.h"
#include "net/IHost.h"
#include "platform/display.h"
#include "platform/main_loop.h"
#include "video/CCVWindow.h"
#include "video/CImageReceiver.h"
#include "video/CImageSender.h"
#include "video/ImageInfo.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Loopback {
    SOCKET sender = INVALID_SOCKET;
    SOCKET receiver = INVALID_SOCKET;
    Loopback()
    {
        const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("loopback listener");
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(sender, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            throw std::runtime_error("loopback connect");
        receiver = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~Loopback()
    {
        ::close(sender);
        ::close(receiver);
    }
};

struct Rate {
    double seconds;
    double bytes;
    long units;
    double cpu;
};

constexpr double RUN_SECONDS = 3.0;

// Raw TCP: one buffer size, one send and one receive call per buffer, no
// framing.
Rate raw_tcp(int32_t chunk)
{
    Loopback link;
    std::vector<char> out(static_cast<size_t>(chunk), 'x');
    std::vector<char> in(static_cast<size_t>(chunk));
    const double cpu = cpu_seconds();
    const auto start = Clock::now();
    std::thread sender([&] {
        while (seconds_since(start) < RUN_SECONDS) IHost::send_data(link.sender, out.data(), chunk);
        IHost::shutdown_send(link.sender);
    });
    double bytes = 0;
    long chunks = 0;
    while (IHost::recv_data(link.receiver, in.data(), chunk)) {
        bytes += chunk;
        ++chunks;
    }
    const double seconds = seconds_since(start);
    sender.join();
    return {seconds, bytes, chunks, cpu_seconds() - cpu};
}

// The image stream as the runners carry it: the header, then each frame
// with one send straight from the matrix and one receive straight into the
// receiver's matrix (which recvImageInfo makes from the header).
Rate image_stream(int cols, int rows)
{
    Loopback link;
    cv::Mat frame(rows, cols, CV_8UC3);
    cv::randu(frame, 0, 255);
    const auto bytes = static_cast<int32_t>(frame.total() * frame.elemSize());
    const double cpu = cpu_seconds();
    const auto start = Clock::now();
    std::thread sender([&] {
        char header[IMAGE_INFO_BYTES];
        encodeImageInfo({frame.cols, frame.rows, frame.flags & CV_MAT_TYPE_MASK}, header);
        IHost::send_data(link.sender, header, IMAGE_INFO_BYTES);
        while (seconds_since(start) < RUN_SECONDS)
            IHost::send_data(link.sender, reinterpret_cast<const char *>(frame.data), bytes);
        IHost::shutdown_send(link.sender);
    });
    CallState state{CALL_RUNNING};
    CImageReceiver receiver(nullptr, "", &state, 0, nullptr);
    cv::Mat image;
    receiver.recvImageInfo(link.receiver, image);
    long frames = 0;
    while (IHost::recv_data(link.receiver, reinterpret_cast<char *>(image.data), bytes)) ++frames;
    const double seconds = seconds_since(start);
    sender.join();
    return {seconds, double(frames) * bytes, frames, cpu_seconds() - cpu};
}

int throughput()
{
    // The ceiling: the best of a few buffer sizes around the frame sizes.
    double ceiling = 0;
    for (const int32_t chunk : {256 << 10, 1 << 20, 4 << 20}) {
        const Rate raw = raw_tcp(chunk);
        const double mbs = raw.bytes / raw.seconds / 1e6;
        std::printf("Raw loopback TCP, %4d KiB buffers: %6.0f MB/s, CPU %.2f ms per MB (both ends)\n",
                    chunk >> 10, mbs, raw.cpu * 1e3 / (raw.bytes / 1e6));
        ceiling = std::max(ceiling, mbs);
    }
    const struct {
        int cols, rows;
    } sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
    for (const auto &size : sizes) {
        const Rate rate = image_stream(size.cols, size.rows);
        const double mbs = rate.bytes / rate.seconds / 1e6;
        std::printf("Image stream %4dx%-4d: %7.1f fps, %6.0f MB/s (%3.0f%% of the ceiling), "
                    "CPU %.3f ms per frame (send and receive)\n",
                    size.cols, size.rows, rate.units / rate.seconds, mbs, 100 * mbs / ceiling,
                    rate.cpu * 1e3 / rate.units);
    }
    return 0;
}

// Both image runners of one side of a call, in one process: the sender
// (server host) reads the stand-in camera and shows "Send Image", the
// receiver (client host) shows "Recv Image"; both count into the shared
// statistics, as on each side of a real call.
int loopback_call()
{
    display_init_threads();
    int result = 1;
    run_driver_thread([&result] {
        if (!gui_loop_running()) {
            std::fprintf(stderr, "no display\n");
            return;
        }
        CallState state{CALL_STARTING};
        CServer server;
        CClient client;
        CImageSender sender(&server, "127.0.0.1", &state, 50818, nullptr);
        CImageReceiver receiver(&client, "127.0.0.1", &state, 50818, nullptr);
        sender.start();
        receiver.start();
        set_running_if_starting(state);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // windows up, first reports drawn

        std::vector<double> shown;
        const double cpu = cpu_seconds();
        const auto start = Clock::now();
        while (seconds_since(start) < 10 && state == CALL_RUNNING) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            shown.push_back(lastMeanFrameTime());
        }
        const double seconds = seconds_since(start);
        const double used = cpu_seconds() - cpu;
        receiver.stop();
        sender.stop();
        if (shown.empty() || shown.back() <= 0) {
            std::fprintf(stderr, "no frame time was shown\n");
            return;
        }
        double sum = 0;
        for (double value : shown) sum += value;
        const double mean = sum / shown.size();
        const double counted = seconds * 1e3 / mean;  // frames of both windows
        std::printf("Loopback call, stand-in camera at 30 fps, both windows: \"Mean Frame Time\" shown "
                    "%.1f ms on average (%.1f to %.1f over %zu readings); about %.1f fps per window; "
                    "CPU %.2f ms per shown frame\n",
                    mean, *std::min_element(shown.begin(), shown.end()),
                    *std::max_element(shown.begin(), shown.end()), shown.size(), counted / seconds / 2,
                    used * 1e3 / counted);
        result = 0;
    });
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "throughput";
    if (mode == "throughput") return throughput();
    if (mode == "call") return loopback_call();
    std::fprintf(stderr, "usage: %s throughput|call\n", argv[0]);
    return 2;
}
