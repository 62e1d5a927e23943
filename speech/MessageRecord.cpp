#include "MessageRecord.h"

#include "console/PrintableText.h"

#include <algorithm>
#include <cstring>

void build_record(const std::string &text, char (&record)[MAXSTRLEN])
{
    const size_t len = std::min(text.size(), MAX_TEXT);
    std::memcpy(record, text.data(), len);
    std::memset(record + len, 0, MAXSTRLEN - len);
}

bool record_text(const char (&record)[MAXSTRLEN], std::string &text)
{
    const size_t len = ::strnlen(record, MAXSTRLEN);
    if (len == MAXSTRLEN) return false;
    // The peer is not trusted with the terminal: no control characters.
    text = printable_text(record, len);
    return true;
}
