#include "console.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios savedModes;
std::atomic<bool> modesSaved{false};

void restore_modes()
{
    if (modesSaved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

void on_terminate_signal(int sig)
{
    restore_modes();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void set_raw(bool raw)
{
    if (!modesSaved.load()) return;
    termios modes = savedModes;
    if (raw) {
        modes.c_lflag &= ~(ICANON | ECHO | ISIG);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
    } else {
        modes.c_lflag |= ICANON | ECHO;
        modes.c_lflag &= ~ISIG;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

// Reads one byte; -1 at end of input.
int read_byte()
{
    unsigned char byte;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

} // namespace

void console_init()
{
    std::signal(SIGPIPE, SIG_IGN);
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedModes) == 0) {
        modesSaved = true;
        std::atexit(restore_modes);
        std::signal(SIGTERM, on_terminate_signal);
        std::signal(SIGHUP, on_terminate_signal);
        set_raw(true);
    }
}

[[noreturn]] void console_exit(int status)
{
    std::cout.flush();
    std::cerr.flush();
    restore_modes();
    std::_Exit(status);
}

int console_getch()
{
    const int key = read_byte();
    if (key < 0) console_exit(0);
    return key;
}

bool console_kbhit()
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

std::string console_read_word()
{
    set_raw(false);
    std::string word;
    int byte;
    while ((byte = read_byte()) >= 0 && std::isspace(byte)) {}
    while (byte >= 0 && !std::isspace(byte)) {
        if (byte == 3) console_exit(0);
        word += static_cast<char>(byte);
        byte = read_byte();
    }
    while (byte >= 0 && byte != '\n') byte = read_byte();
    set_raw(true);
    if (word.empty()) console_exit(0);
    return word;
}
