// The host name block a caller sends first: whatever its 64 bytes, the name
// shown on the server's console is at most 63 bytes and holds nothing a
// terminal would obey.

#include "FuzzCheck.h"
#include "net/ChannelSelection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char block[HOST_NAME_BLOCK] = {};
    std::memcpy(block, data, std::min(size, sizeof(block)));
    const std::string name = host_name_from_block(block);
    FUZZ_EXPECT(name.size() < HOST_NAME_BLOCK);
    FUZZ_EXPECT(console_safe(name));
    return 0;
}
