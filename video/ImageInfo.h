// The header of an image stream: the geometry of every frame that follows,
// sent once as three little-endian signed 32-bit integers. Each frame is
// then rows x cols x element size bytes of raw pixels, with no framing.
#pragma once

#include <cstdint>

struct ImageInfo {
    int32_t cols;  // width in pixels
    int32_t rows;  // height in pixels
    int32_t type;  // OpenCV matrix type (depth and channels), flags & 0xFFF
};

constexpr int IMAGE_INFO_BYTES = 12;
// The largest frame a receiver takes: a header from a peer must not make it
// allocate without bound. 64 MiB holds an 8-bit colour frame of 4K and more.
constexpr int64_t MAX_FRAME_BYTES = int64_t(64) << 20;

void encodeImageInfo(const ImageInfo &imageInfo, char (&bytes)[IMAGE_INFO_BYTES]);
ImageInfo decodeImageInfo(const char (&bytes)[IMAGE_INFO_BYTES]);

// True for a code that names a matrix type: a depth and 1 to 512 channels,
// nothing else set.
bool isMatrixType(int32_t type);
// True when one frame of this geometry would exceed MAX_FRAME_BYTES (the
// width, height and type must be valid).
bool frameTooLarge(const ImageInfo &imageInfo);
// Refuses a header from a peer that no matrix can be made of (a width or
// height below 1, no matrix type, a frame too large) with a CBoolError that
// names what is wrong; nothing may be allocated for a header it refuses.
void checkImageInfo(const ImageInfo &imageInfo);
