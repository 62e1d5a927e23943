#include "console.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios savedModes;
std::atomic<bool> modesSaved{false};
// A byte that the keyboard poll has taken from standard input but not yet handed out.
int pendingKey = -1;
// Standard input has ended: no key will ever arrive.
bool inputEnded = false;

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

// Ctrl+C while a line is typed: the same end as Ctrl+C at a key prompt.
void on_interrupt(int)
{
    restore_modes();
    std::_Exit(0);
}

// Raw: single keys without echo, Ctrl+C as key 3. Otherwise line editing
// with echo, Ctrl+C as an interrupt.
void set_raw(bool raw)
{
    if (!modesSaved.load()) return;
    termios modes = savedModes;
    modes.c_lflag &= ~(ICANON | ECHO | ISIG);
    if (raw) {
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
    } else {
        modes.c_lflag |= ICANON | ECHO | ISIG;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

// Reads one byte; -1 at end of input.
int read_byte()
{
    if (pendingKey >= 0) {
        const int key = pendingKey;
        pendingKey = -1;
        return key;
    }
    if (inputEnded) return -1;
    unsigned char byte;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        inputEnded = true;
        return -1;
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
        std::signal(SIGINT, on_terminate_signal);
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
    if (pendingKey >= 0) return true;
    if (inputEnded) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return false;
    // Readable may also mean ended; only a real byte counts as a key, and an
    // ended input leaves the call to end by other means.
    pendingKey = read_byte();
    return pendingKey >= 0;
}

std::string console_read_word()
{
    set_raw(false);
    const auto previous = std::signal(SIGINT, on_interrupt);
    std::string word;
    int byte;
    while ((byte = read_byte()) >= 0 && std::isspace(byte)) {}
    while (byte >= 0 && !std::isspace(byte)) {
        if (byte == 3) console_exit(0);
        word += static_cast<char>(byte);
        byte = read_byte();
    }
    while (byte >= 0 && byte != '\n') byte = read_byte();
    std::signal(SIGINT, previous);
    set_raw(true);
    if (word.empty()) console_exit(0);
    return word;
}
