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

std::atomic<bool> endWatched{false};
std::atomic<bool> endRequested{false};

// Signals that end the program by default; on each the terminal modes are
// restored first. Ctrl+C (SIGINT) and the orderly end have their own, and
// so do the real-time signals (all of which end it by default too).
constexpr int ENDING_SIGNALS[] = {SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                  SIGXCPU, SIGXFSZ, SIGSYS, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                                  SIGPWR, SIGSTKFLT, SIGIO};
// What each signal did before we took it, so that it still does so after
// the modes are restored (a sanitizer's report on a fault, for one).
struct sigaction previousActions[NSIG];

void restore_modes()
{
    if (modesSaved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

// Restores the modes, then lets the signal do what it did before.
void on_ending_signal(int sig, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    restore_modes();
    ::sigaction(sig, &previousActions[sig], nullptr);
    // A fault raised by an instruction comes again when the handler
    // returns; one sent by a process is sent again.
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP;
    if (!fault || info == nullptr || info->si_code <= 0) ::raise(sig);
    errno = savedErrno;
}

// Ctrl+C, wherever the program stands: the end a Windows console gives it.
void on_interrupt(int)
{
    restore_modes();
    std::_Exit(0);
}

void on_end_request(int sig, siginfo_t *info, void *context)
{
    if (endWatched.load() && !endRequested.exchange(true)) return;
    on_ending_signal(sig, info, context);
}

void take_signal(int sig, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &previousActions[sig]);
}

// Raw: single keys without echo. Otherwise line editing with echo. Ctrl+C
// interrupts in both; the suspend key is off (a stopped program would leave
// the terminal raw, and a console has no such key).
void set_raw(bool raw)
{
    if (!modesSaved.load()) return;
    termios modes = savedModes;
    modes.c_lflag |= ISIG;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (raw) {
        modes.c_lflag &= ~(ICANON | ECHO);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
    } else {
        modes.c_lflag |= ICANON | ECHO;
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
    }
    std::signal(SIGINT, on_interrupt);
    take_signal(SIGTERM, on_end_request);
    take_signal(SIGHUP, on_end_request);
    for (int sig : ENDING_SIGNALS) take_signal(sig, on_ending_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take_signal(sig, on_ending_signal);
    set_raw(true);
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

void console_watch_end_request() { endWatched = true; }

bool console_end_requested() { return endRequested.load(); }
