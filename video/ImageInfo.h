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
// The largest picture a receiver takes, raw or compressed: a header from a
// peer must not make it allocate without bound. 4096 x 2160 (4K cameras,
// either way up) with no side over 4096: a raw 8-bit colour frame of it is
// 26.5 MB, and a compressed stream holds about 14 bytes a pixel while it
// decodes and shows it (the decoder's frames, the picture, the window's),
// about 120 MB.
constexpr int32_t MAX_PICTURE_SIDE = 4096;
constexpr int64_t MAX_PICTURE_PIXELS = int64_t(4096) * 2160;
// The largest raw frame of such a picture: four bytes a pixel (8-bit with
// alpha); a type with wider pixels takes a smaller picture.
constexpr int64_t MAX_FRAME_BYTES = MAX_PICTURE_PIXELS * 4;

void encodeImageInfo(const ImageInfo &imageInfo, char (&bytes)[IMAGE_INFO_BYTES]);
ImageInfo decodeImageInfo(const char (&bytes)[IMAGE_INFO_BYTES]);

// True for a code that names a matrix type: a depth and 1 to 512 channels,
// nothing else set.
bool isMatrixType(int32_t type);
// True when a picture of this geometry is over the bounds above: a side
// over MAX_PICTURE_SIDE, more than MAX_PICTURE_PIXELS, or a frame over
// MAX_FRAME_BYTES (the width, height and type must be valid).
bool frameTooLarge(const ImageInfo &imageInfo);
// Refuses a header from a peer that no matrix can be made of (a width or
// height below 1, no matrix type, a frame too large) with a CBoolError that
// names what is wrong; nothing may be allocated for a header it refuses.
void checkImageInfo(const ImageInfo &imageInfo);
