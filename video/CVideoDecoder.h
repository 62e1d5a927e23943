// Decodes the frames of a compressed image stream (VP8) into 8-bit colour
// pictures of the geometry its header announced. A frame from a peer is
// untrusted: one libvpx refuses, or one that decodes to another geometry or
// format, is refused with a CBoolError.
#pragma once

#include <opencv2/core.hpp>

#include <vpx/vpx_decoder.h>

#include <cstddef>

class CVideoDecoder {
public:
    // vp9: only for measuring against VP8.
    explicit CVideoDecoder(bool vp9 = false);
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder &) = delete;
    CVideoDecoder &operator=(const CVideoDecoder &) = delete;

    // Decodes one frame into `image` (rows, cols, CV_8UC3 set by the
    // caller); false when the frame holds no picture to show.
    bool decode(const char *data, size_t len, cv::Mat &image);

private:
    vpx_codec_iface_t *m_iface;
    vpx_codec_ctx_t m_codec{};
    cv::Mat m_i420;
};
