// A compressed image stream as its receiver reads it: the 12-byte header,
// then frames, each a 4-byte length and that many bytes for the decoder.
// Nothing is allocated for a header or a length that is refused, every
// length taken is within the bound for the geometry, and a frame the
// decoder takes fills the picture the header announced.

#include "FuzzCheck.h"
#include "error/IError.h"
#include "video/CVideoDecoder.h"
#include "video/CompressedFraming.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < IMAGE_INFO_BYTES) return 0;
    char header[IMAGE_INFO_BYTES];
    std::memcpy(header, data, IMAGE_INFO_BYTES);
    const ImageInfo imageInfo = decodeImageInfo(header);
    try {
        checkCompressedImageInfo(imageInfo);
    } catch (const IError &) {
        return 0;
    }
    // Large pictures are the receiver's to allocate, not the fuzzer's to
    // repeat: the geometry checks above stand for them.
    if (int64_t(imageInfo.cols) * imageInfo.rows > 1 << 16) return 0;
    cv::Mat image(imageInfo.rows, imageInfo.cols, imageInfo.type);
    CVideoDecoder decoder;
    size_t at = IMAGE_INFO_BYTES;
    std::vector<char> frame;
    try {
        while (size - at >= FRAME_LENGTH_BYTES) {
            char lengthBytes[FRAME_LENGTH_BYTES];
            std::memcpy(lengthBytes, data + at, FRAME_LENGTH_BYTES);
            at += FRAME_LENGTH_BYTES;
            const int32_t length = decodeFrameLength(lengthBytes);
            checkFrameLength(length, imageInfo);
            FUZZ_EXPECT(length >= 1 && length <= maxCompressedFrameBytes(imageInfo));
            // The stream would end here: a frame cut short is not decoded.
            if (static_cast<size_t>(length) > size - at) return 0;
            frame.assign(data + at, data + at + length);
            at += static_cast<size_t>(length);
            if (decoder.decode(frame.data(), frame.size(), image)) {
                FUZZ_EXPECT(image.rows == imageInfo.rows && image.cols == imageInfo.cols &&
                            image.type() == imageInfo.type);
            }
        }
    } catch (const IError &) {
    }
    return 0;
}
