#include "Console.h"

#include "platform/console.h"

#include <cstring>
#include <iostream>

const char CLEAR_LINE_40[] = "\r                                        \r";
const char CLEAR_LINE_30[] = "\r                              \r";
const char CLEAR_LINE_20[] = "\r                    \r";
const char CLEAR_LINE_18[] = "\r                  \r";
const char CLEAR_LINE_20_OPEN[] = "\r                    ";

std::recursive_mutex &console_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

char get_key(const char *accepted)
{
    for (;;) {
        const int key = console_getch();
        if (key == 3) console_exit(0);
        if (!accepted) return static_cast<char>(key);
        if (key != 0 && std::strchr(accepted, key)) return static_cast<char>(key);
    }
}

bool ask_yes_no(const char *question)
{
    {
        ConsoleGuard lock(console_lock());
        std::cout << question << std::flush;
    }
    const bool yes = get_key("yn") == 'y';
    ConsoleGuard lock(console_lock());
    std::cout << (yes ? "Yes" : "No") << std::endl;
    return yes;
}

bool poll_quit_key()
{
    if (!console_kbhit()) return false;
    const int key = console_getch();
    if (key == 3) console_exit(0);
    return key == 'q';
}
