// Compresses camera frames for the compressed image stream: VP8 in libvpx's
// real-time mode, one frame in, at most one frame out, no look-ahead, at a
// bit rate the sender may change between frames.
#pragma once

#include <opencv2/core.hpp>

#include <vpx/vpx_encoder.h>

#include <vector>

class CVideoEncoder {
public:
    enum Codec { VP8, VP9 };  // VP9 only for measuring against VP8

    // Fails with CBoolError when libvpx refuses the geometry.
    CVideoEncoder(int cols, int rows, int fps, int kilobitsPerSecond, Codec codec = VP8);
    ~CVideoEncoder();
    CVideoEncoder(const CVideoEncoder &) = delete;
    CVideoEncoder &operator=(const CVideoEncoder &) = delete;

    // Compresses one 8-bit colour frame of the encoder's geometry, taken at
    // `ms` (rising; frames the sender dropped leave gaps, which the rate
    // control counts as time), and appends it to `frame` (nothing when the
    // codec gave nothing for it).
    void encode(const cv::Mat &image, int64_t ms, std::vector<char> &frame);
    void setBitRate(int kilobitsPerSecond);
    int bitRate() const { return static_cast<int>(m_config.rc_target_bitrate); }

private:
    vpx_codec_ctx_t m_codec{};
    vpx_codec_enc_cfg_t m_config{};
    cv::Mat m_i420;
    int64_t m_lastMs = -1;
    int64_t m_frameMs;
};
