// The caller's answer against the server's offer (6 bytes each): an answer
// that fits runs only streams that were offered, whatever its byte values,
// and the channel table keeps its layout for any answer.

#include "FuzzCheck.h"
#include "net/ChannelSelection.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size != 2 * CHANNEL_COUNT) return 0;
    ChannelSelection offer, answer;
    std::memcpy(offer.data(), data, CHANNEL_COUNT);
    std::memcpy(answer.data(), data + CHANNEL_COUNT, CHANNEL_COUNT);
    if (answer_fits_offer(offer, answer)) {
        for (int byte = 0; byte < CHANNEL_COUNT; ++byte) FUZZ_EXPECT(!answer[byte] || offer[byte]);
    }
    const std::string row = channel_row(answer);
    FUZZ_EXPECT(row.size() == 38);
    for (int byte = 0; byte < CHANNEL_COUNT; ++byte) FUZZ_EXPECT(row[2 + 7 * byte] == (answer[byte] ? 'o' : 'x'));
    return 0;
}
