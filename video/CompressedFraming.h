// The compressed image stream that two Zentaro++ peers agree on: the same
// 12-byte header as the raw stream (type 16, even width and height), then
// each frame as a little-endian signed 32-bit length and that many bytes of
// one VP8 frame. Every length is checked before anything is allocated.
#pragma once

#include "ImageInfo.h"

#include <cstdint>

constexpr int FRAME_LENGTH_BYTES = 4;
// The codec works on 8-bit colour pictures up to this size each way.
constexpr int32_t MAX_COMPRESSED_SIDE = 16383;

void encodeFrameLength(int32_t length, char (&bytes)[FRAME_LENGTH_BYTES]);
int32_t decodeFrameLength(const char (&bytes)[FRAME_LENGTH_BYTES]);

// The largest compressed frame taken for a stream of this (checked)
// geometry: a compressed frame is never larger than the raw one by more
// than the codec's few bytes of headers.
int64_t maxCompressedFrameBytes(const ImageInfo &imageInfo);
// Refuses a header from a peer that the compressed stream cannot carry: what
// checkImageInfo refuses, and any type but 8-bit colour, an odd width or
// height, or a side beyond the codec's.
void checkCompressedImageInfo(const ImageInfo &imageInfo);
// Refuses a frame length from a peer below 1 or above maxCompressedFrameBytes.
void checkFrameLength(int32_t length, const ImageInfo &imageInfo);
