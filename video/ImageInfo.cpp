/*
 * Converts the stream header between its struct and its 12 bytes, and decides which headers are
 * acceptable. Decoding does no checking, so a received header must pass checkImageInfo before its
 * values size anything.
 */
#include "ImageInfo.h"

#include "error/Errors.h"

#include <opencv2/core.hpp>

namespace {

void put(char *bytes, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(bits >> (8 * i) & 0xFF);
}

int32_t get(const char *bytes)
{
    uint32_t bits = 0;
    // Going through unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise extend its sign over the higher bytes.
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return static_cast<int32_t>(bits);
}

} // namespace

void encodeImageInfo(const ImageInfo &imageInfo, char (&bytes)[IMAGE_INFO_BYTES])
{
    put(bytes, imageInfo.cols);
    put(bytes + 4, imageInfo.rows);
    put(bytes + 8, imageInfo.type);
}

ImageInfo decodeImageInfo(const char (&bytes)[IMAGE_INFO_BYTES])
{
    return {get(bytes), get(bytes + 4), get(bytes + 8)};
}

bool isMatrixType(int32_t type) { return type >= 0 && type <= CV_MAT_TYPE_MASK; }

bool frameTooLarge(const ImageInfo &imageInfo)
{
    if (imageInfo.cols > MAX_PICTURE_SIDE || imageInfo.rows > MAX_PICTURE_SIDE) return true;
    // Pixels first: the element size (at most 4096 bytes) only multiplies
    // a bounded count.
    const int64_t pixels = int64_t(imageInfo.cols) * imageInfo.rows;
    if (pixels > MAX_PICTURE_PIXELS) return true;
    // At 4096 x 2160, three 8-bit channels need 26542080 bytes and pass the limit of 35389440;
    // three 16-bit channels need 53084160 and do not.
    return pixels * static_cast<int64_t>(CV_ELEM_SIZE(imageInfo.type)) > MAX_FRAME_BYTES;
}

void checkImageInfo(const ImageInfo &imageInfo)
{
    // These two checks come first because frameTooLarge relies on them: two negative sides would
    // multiply to a positive pixel count.
    CHECK(CBoolError, imageInfo.cols < 1 || imageInfo.rows < 1);
    CHECK(CBoolError, !isMatrixType(imageInfo.type));
    CHECK(CBoolError, frameTooLarge(imageInfo));
}
