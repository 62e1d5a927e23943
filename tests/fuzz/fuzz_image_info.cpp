// The 12-byte header of an image stream: a header that is not refused is one
// OpenCV makes a matrix of (it must not throw), and its frames are at most
// MAX_FRAME_BYTES, so the receiver's frame count and allocation are bounded.

#include "FuzzCheck.h"
#include "error/IError.h"
#include "video/ImageInfo.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char bytes[IMAGE_INFO_BYTES] = {};
    std::memcpy(bytes, data, std::min(size, sizeof(bytes)));
    const ImageInfo imageInfo = decodeImageInfo(bytes);
    try {
        checkImageInfo(imageInfo);
    } catch (const IError &) {
        return 0;
    }
    // A matrix header over borrowed memory: OpenCV checks the geometry as
    // for a matrix of its own, without allocating (it never touches data).
    static char borrowed;
    const cv::Mat image(imageInfo.rows, imageInfo.cols, imageInfo.type, &borrowed);
    const size_t frameBytes = image.total() * image.elemSize();
    FUZZ_EXPECT(frameBytes > 0);
    FUZZ_EXPECT(frameBytes <= static_cast<size_t>(MAX_FRAME_BYTES));
    return 0;
}
