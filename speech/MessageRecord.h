// The message stream: one fixed-size record per sentence, the text's bytes
// followed by zeros, so a record always carries its terminator.
#pragma once

#include <cstddef>
#include <string>

constexpr int MAXSTRLEN = 256;
// The most text one record carries; one byte is left for the terminator.
constexpr size_t MAX_TEXT = MAXSTRLEN - 1;

// The text's first bytes (at most MAX_TEXT, cut even inside a multi-byte
// character), then zeros up to MAXSTRLEN.
void build_record(const std::string &text, char (&record)[MAXSTRLEN]);
// The text of a record from a peer as the console may show it: the bytes
// up to the terminator, control characters shown as '?'. False, and no
// text, for a record without a terminator.
bool record_text(const char (&record)[MAXSTRLEN], std::string &text);
