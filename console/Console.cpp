/*
 * Console output shares one lock, and answers are read key by key. The lock is held while a
 * question or its echo prints, not while a key is awaited, so other threads can still write. Key
 * code 3 ends the program from every reader here.
 */
#include "Console.h"

#include "platform/console.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

const char CLEAR_LINE_40[] = "\r                                        \r";
const char CLEAR_LINE_30[] = "\r                              \r";
const char CLEAR_LINE_20[] = "\r                    \r";
const char CLEAR_LINE_18[] = "\r                  \r";
// Without the final return, the cursor stays after the 20 blanks.
const char CLEAR_LINE_20_OPEN[] = "\r                    ";

std::recursive_mutex &console_lock()
{
    // Recursive, so a thread already holding it can call code that locks again.
    static std::recursive_mutex lock;
    return lock;
}

char get_key(const char *accepted)
{
    for (;;) {
        const int key = console_getch();
        if (key == 3) console_exit(0);
        if (!accepted) return static_cast<char>(key);
        // strchr also matches the terminating null, so key 0 must be excluded first.
        if (key != 0 && std::strchr(accepted, key)) return static_cast<char>(key);
    }
}

namespace {

void write_question(const char *question)
{
    ConsoleGuard lock(console_lock());
    std::cout << question << std::flush;
}

bool echo_answer(bool yes)
{
    ConsoleGuard lock(console_lock());
    std::cout << (yes ? "Yes" : "No") << std::endl;
    return yes;
}

} // namespace

bool ask_yes_no(const char *question)
{
    write_question(question);
    return echo_answer(get_key("yn") == 'y');
}

bool ask_yes_no_within(const char *question, int timeoutMs)
{
    write_question(question);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool yes = false;
    // Other keys are dropped without extending the deadline; running out of time counts as No.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!console_kbhit()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const int key = console_getch();
        if (key == 3) console_exit(0);
        if (key == 'y' || key == 'n') {
            yes = key == 'y';
            break;
        }
    }
    return echo_answer(yes);
}

bool poll_quit_key()
{
    // Checking first keeps a polling caller from blocking; a key other than q is consumed and
    // lost.
    if (!console_kbhit()) return false;
    const int key = console_getch();
    if (key == 3) console_exit(0);
    return key == 'q';
}
