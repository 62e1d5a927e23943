#include "XvfbDisplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbDisplay::XvfbDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    m_pid = ::fork();
    if (m_pid == 0) {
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
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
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
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_runtimeDir.empty()) ::rmdir(m_runtimeDir.c_str());
}
