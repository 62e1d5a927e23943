// Image stream figures, printed: the mean frame time that the statistics
// overlay shows in a loopback call of the real image runners with the
// camera stand-in (needs a display and the stand-in preloaded;
// bench/video_stream.py arranges both).

#include "net/CClient.h"
#include "net/CServer.h"
#include "platform/display.h"
#include "platform/main_loop.h"
#include "video/CCVWindow.h"
#include "video/CImageReceiver.h"
#include "video/CImageSender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

int main()
{
    return loopback_call();
}
