#include "XvfbDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long an Xvfb may take to accept clients, and how many are tried: on a
// loaded machine one now and then never writes its number.
constexpr int START_TIMEOUT_MS = 30000;
constexpr int STARTS = 3;
constexpr int STOP_TIMEOUT_MS = 5000;

// Ends an Xvfb: asked first, killed if it has not gone within STOP_TIMEOUT_MS.
void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < STOP_TIMEOUT_MS; waited += 10) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Starts an Xvfb and returns its display number once it accepts clients,
// or an empty string (and no process) if it did not within the timeout.
std::string start(pid_t &pid)
{
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
        // A test killed from outside takes its display with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: a server that resets when its last client leaves can
        // keep a client that connects at that moment waiting forever.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    bool ended = false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        ended = ::read(fds[0], &c, 1) != 1 || c == '\n';
        if (!ended) number += c;
    }
    ::close(fds[0]);
    if (!ended) number.clear();
    if (number.empty()) {
        stop(pid);
        pid = -1;
    }
    return number;
}

} // namespace

XvfbDisplay::XvfbDisplay()
{
    std::string number;
    for (int attempt = 0; attempt < STARTS && number.empty(); ++attempt) number = start(m_pid);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    m_name = ":" + number;
    ::setenv("DISPLAY", m_name.c_str(), 1);
    // No session bus here: a bus address that fails at once keeps Qt from
    // starting one, which forks from a threaded process and can hang.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // No OpenGL either, which no picture window draws with: Mesa's software
    // driver, loaded for it, leaks a block at exit that LeakSanitizer cannot
    // name (the driver is unloaded by then).
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    char dir[] = "/tmp/zentaro-xvfb-XXXXXX";
    if (::mkdtemp(dir)) {
        m_runtimeDir = dir;
        ::chmod(dir, 0700);
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
    }
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_pid > 0) stop(m_pid);
    if (!m_runtimeDir.empty()) ::rmdir(m_runtimeDir.c_str());
}
