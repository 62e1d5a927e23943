// Single keys from the console without echo, and the keyboard poll.
// While standard input is a terminal it is put in raw mode (no line editing,
// no echo, Ctrl+C arriving as key 3) and restored at exit. Otherwise bytes
// are read from it as they come. End of input while a key is awaited ends the
// process with status 0, so nothing hangs; the keyboard poll then only ever
// reports that no key is waiting.
#pragma once

#include <string>

void console_init();
// Blocks for the next key (one byte).
int console_getch();
// True when a key is waiting (never blocks).
bool console_kbhit();
// Reads one blank-separated word, with echo and line editing on a terminal
// (Ctrl+C there ends the process with status 0); the rest of its line is
// discarded.
std::string console_read_word();
// Ends the process at once with the given status, terminal restored.
[[noreturn]] void console_exit(int status);
