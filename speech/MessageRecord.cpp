#include "MessageRecord.h"

#include <algorithm>
#include <cstring>

void build_record(const std::string &text, char (&record)[MAXSTRLEN])
{
    const size_t len = std::min(text.size(), MAX_TEXT);
    std::memcpy(record, text.data(), len);
    std::memset(record + len, 0, MAXSTRLEN - len);
}
