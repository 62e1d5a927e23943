// The 256-byte message record: one without a terminator is refused, and the
// text of any other is its bytes up to the terminator, holding nothing a
// terminal would obey.

#include "FuzzCheck.h"
#include "speech/MessageRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char record[MAXSTRLEN] = {};
    std::memcpy(record, data, std::min(size, sizeof(record)));
    std::string text;
    const bool terminated = record_text(record, text);
    FUZZ_EXPECT(terminated == (std::memchr(record, 0, MAXSTRLEN) != nullptr));
    if (!terminated) {
        FUZZ_EXPECT(text.empty());
        return 0;
    }
    FUZZ_EXPECT(text.size() <= std::strlen(record));
    FUZZ_EXPECT(console_safe(text));
    return 0;
}
