#include "CVideoDecoder.h"

#include "CompressedFraming.h"
#include "PictureThreads.h"
#include "error/Errors.h"

#include <opencv2/imgproc.hpp>

#include <vpx/vp8dx.h>

#include <cstring>

CVideoDecoder::CVideoDecoder(bool vp9) : m_iface(vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx())
{
    keepPictureWorkOnStreamThreads();
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    CHECK(CBoolError, vpx_codec_dec_init(&m_codec, m_iface, &config, 0) != VPX_CODEC_OK);
}

CVideoDecoder::~CVideoDecoder() { vpx_codec_destroy(&m_codec); }

bool CVideoDecoder::decode(const char *data, size_t len, cv::Mat &image)
{
    // A key frame names its own size, and the decoder allocates for it: one
    // that is not the header's picture is refused before the decoder sees it.
    vpx_codec_stream_info_t info{};
    info.sz = sizeof(info);
    if (vpx_codec_peek_stream_info(m_iface, reinterpret_cast<const uint8_t *>(data), static_cast<unsigned int>(len),
                                   &info) == VPX_CODEC_OK &&
        info.is_kf)
        CHECK(CBoolError, static_cast<int>(info.w) != image.cols || static_cast<int>(info.h) != image.rows);
    CHECK(CBoolError, vpx_codec_decode(&m_codec, reinterpret_cast<const uint8_t *>(data),
                                       static_cast<unsigned int>(len), NULL, 0) != VPX_CODEC_OK);
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t *picture = vpx_codec_get_frame(&m_codec, &iter);
    if (!picture) return false;
    // The peer's frame must be the picture its header announced.
    CHECK(CBoolError, picture->fmt != VPX_IMG_FMT_I420 || static_cast<int>(picture->d_w) != image.cols ||
                          static_cast<int>(picture->d_h) != image.rows);
    const int cols = image.cols, rows = image.rows;
    // I420 is a full Y plane followed by U and V at half width and half height. For 640 x 480 that
    // makes 720 rows of 640 bytes: 307200 for Y and 76800 each for U and V. The halves come out
    // exact only for even sides.
    m_i420.create(rows * 3 / 2, cols, CV_8UC1);
    uint8_t *out = m_i420.data;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane ? cols / 2 : cols, height = plane ? rows / 2 : rows;
        for (int y = 0; y < height; ++y) {
            // The decoder may pad its rows, so the stride can exceed the width, while m_i420 has
            // no gaps.
            std::memcpy(out, picture->planes[plane] + static_cast<ptrdiff_t>(y) * picture->stride[plane], width);
            out += width;
        }
    }
    cv::cvtColor(m_i420, image, cv::COLOR_YUV2BGR_I420);
    return true;
}
