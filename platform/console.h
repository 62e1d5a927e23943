// Single keys from the console without echo, the keyboard poll, and the
// signals that end the program.
// While standard input is a terminal it is put in raw mode (no line editing,
// no echo, single keys) and its modes are restored at exit and on every
// signal that ends the program. Ctrl+C stays a signal: at any moment it ends
// the process at once with status 0, printing nothing. Otherwise bytes are
// read from standard input as they come. End of input while a key is awaited
// ends the process with status 0, so nothing hangs; the keyboard poll then
// only ever reports that no key is waiting.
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

// An orderly end (SIGTERM, SIGHUP): while the caller watches for it, the
// signal only makes console_end_requested() true, and the caller ends what
// it runs in order and returns. Unwatched, or on a second such signal, the
// process ends at once by the signal, terminal restored.
void console_watch_end_request();
bool console_end_requested();
