#include "CompressedFraming.h"

#include "error/Errors.h"

#include <opencv2/core.hpp>

namespace {
constexpr int64_t CODEC_HEADER_SLACK = 4096;
}

void encodeFrameLength(int32_t length, char (&bytes)[FRAME_LENGTH_BYTES])
{
    const auto bits = static_cast<uint32_t>(length);
    // Lowest byte first, whatever the machine's own order: 300 is 0x12C and becomes 2C 01 00 00.
    for (int i = 0; i < FRAME_LENGTH_BYTES; ++i) bytes[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
}

int32_t decodeFrameLength(const char (&bytes)[FRAME_LENGTH_BYTES])
{
    uint32_t bits = 0;
    for (int i = 0; i < FRAME_LENGTH_BYTES; ++i)
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return static_cast<int32_t>(bits);
}

int64_t maxCompressedFrameBytes(const ImageInfo &imageInfo)
{
    // Widening before the multiplication keeps the product out of 32-bit arithmetic. A 640 x 480
    // stream allows 921600 + 4096 = 925696 bytes.
    return int64_t(imageInfo.cols) * imageInfo.rows * 3 + CODEC_HEADER_SLACK;
}

void checkCompressedImageInfo(const ImageInfo &imageInfo)
{
    checkImageInfo(imageInfo);
    CHECK(CBoolError, imageInfo.type != CV_8UC3);
    CHECK(CBoolError, imageInfo.cols % 2 != 0 || imageInfo.rows % 2 != 0);
    CHECK(CBoolError, imageInfo.cols > MAX_COMPRESSED_SIDE || imageInfo.rows > MAX_COMPRESSED_SIDE);
}

void checkFrameLength(int32_t length, const ImageInfo &imageInfo)
{
    CHECK(CBoolError, length < 1 || length > maxCompressedFrameBytes(imageInfo));
}
