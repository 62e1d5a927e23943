// Console conventions shared by every thread: one lock around each unit of
// output, the strings that erase the current line, and single-key answers.
#pragma once

#include <mutex>

// Held while one unit of text is composed, written and flushed; never while
// waiting for a key, the network or another thread.
std::recursive_mutex &console_lock();
using ConsoleGuard = std::lock_guard<std::recursive_mutex>;

// Carriage return, blanks, carriage return: erase the current line.
extern const char CLEAR_LINE_40[];
extern const char CLEAR_LINE_30[];
extern const char CLEAR_LINE_20[];
extern const char CLEAR_LINE_18[];
// Carriage return and 20 blanks, to be followed by a line end.
extern const char CLEAR_LINE_20_OPEN[];

// Returns the next key found in `accepted` (any key when null); Ctrl+C ends
// the process with status 0.
char get_key(const char *accepted);
// Writes the question, waits for y or n, echoes "Yes" or "No".
bool ask_yes_no(const char *question);
// The same, but a question nobody answers within timeoutMs is answered "No".
bool ask_yes_no_within(const char *question, int timeoutMs);
// The keyboard poll of a running call: true when `q` was pressed; any other
// waiting key is taken and discarded.
bool poll_quit_key();
