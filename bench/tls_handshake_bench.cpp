// The handshakes of a private call on loopback TCP: the control
// connection's full handshake (and the token in it, which brings the
// tickets), then the six streams' resumed handshakes, as one call sets them
// up. Prints the wall time of all seven and the CPU time of both sides
// together, per call, over CALLS calls: min, median and max.
#include "net/CIdentity.h"
#include "net/CTlsContext.h"
#include "net/CTlsSession.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <vector>

namespace {

constexpr int CALLS = 50;
constexpr int STREAMS = 6;

double cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Both ends of one session: the server's on a thread, the client's here.
void handshake(CTlsContext &serverContext, CTlsContext &clientContext, CTlsSession::Kind kind, bool token)
{
    LoopbackPair pair;
    auto server = std::async(std::launch::async, [&] {
        CTlsSession session(pair.far, serverContext, kind);
        if (token) {
            const std::array<char, 16> bytes{};
            session.send_some(bytes.data(), static_cast<int>(bytes.size()));
        }
    });
    CTlsSession client(pair.near, clientContext, kind);
    if (token) {
        std::array<char, 16> bytes{};
        int got = 0;
        while (got < 16) got += client.recv_some(bytes.data() + got, 16 - got);
    }
    server.get();
}

void print(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: min %.2f ms, median %.2f ms, max %.2f ms over %zu calls\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

} // namespace

int main()
{
    TempFolder serverFolder, clientFolder;
    CIdentity serverIdentity(serverFolder.path), clientIdentity(clientFolder.path);
    std::vector<double> wall, cpu;
    for (int call = 0; call < CALLS; ++call) {
        // Each call has contexts of its own, as the program makes them.
        CTlsContext serverContext(CTlsContext::SERVER, serverIdentity);
        CTlsContext clientContext(CTlsContext::CLIENT, clientIdentity);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpu_ms();
        handshake(serverContext, clientContext, CTlsSession::CONTROL, true);
        for (int stream = 0; stream < STREAMS; ++stream)
            handshake(serverContext, clientContext, CTlsSession::STREAM, false);
        cpu.push_back(cpu_ms() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    print("seven handshakes of a call, wall time", wall);
    print("seven handshakes of a call, CPU of both sides", cpu);
    return 0;
}
