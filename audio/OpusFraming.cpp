/*
 * Puts a packet's length into bytes low byte first, whatever the machine's own order, and reads it
 * back.
 */
#include "OpusFraming.h"

#include "error/Errors.h"

void encodeOpusLength(int32_t length, char (&bytes)[OPUS_LENGTH_BYTES])
{
    bytes[0] = static_cast<char>(length & 0xFF);
    bytes[1] = static_cast<char>(length >> 8 & 0xFF);
}

int32_t decodeOpusLength(const char (&bytes)[OPUS_LENGTH_BYTES])
{
    // Without the unsigned casts a byte above 127 would turn negative; 0xFB, 0x04 gives 251 + 1024
    // = 1275.
    return static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
}

void checkOpusLength(int32_t length)
{
    CHECK(CBoolError, length < 1 || length > OPUS_MAX_PACKET);
}
