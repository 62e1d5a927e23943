#include "CVideoEncoder.h"

#include "CompressedFraming.h"
#include "PictureThreads.h"
#include "error/Errors.h"

#include <opencv2/imgproc.hpp>

#include <vpx/vp8cx.h>

namespace {
// libvpx's real-time speed: the fastest settings that still met the
// quality goal in bench/codec_bench (VP8: -12; VP9: 8).
constexpr int VP8_SPEED = -12;
constexpr int VP9_SPEED = 8;
} // namespace

CVideoEncoder::CVideoEncoder(int cols, int rows, int fps, int kilobitsPerSecond, Codec codec)
{
    keepPictureWorkOnStreamThreads();
    vpx_codec_iface_t *iface = codec == VP8 ? vpx_codec_vp8_cx() : vpx_codec_vp9_cx();
    CHECK(CBoolError, vpx_codec_enc_config_default(iface, &m_config, 0) != VPX_CODEC_OK);
    m_config.g_w = static_cast<unsigned>(cols);
    m_config.g_h = static_cast<unsigned>(rows);
    m_config.g_timebase = {1, 1000};
    m_frameMs = 1000 / fps;
    m_config.g_threads = 1;
    m_config.g_lag_in_frames = 0;
    m_config.g_error_resilient = 0;
    m_config.rc_end_usage = VPX_CBR;
    m_config.rc_target_bitrate = static_cast<unsigned>(kilobitsPerSecond);
    // Every frame is sent or dropped by the sender, never by the codec.
    m_config.rc_dropframe_thresh = 0;
    m_config.rc_min_quantizer = 4;
    m_config.rc_max_quantizer = 56;
    m_config.rc_buf_sz = 1000;
    m_config.rc_buf_initial_sz = 500;
    m_config.rc_buf_optimal_sz = 600;
    // TCP loses nothing: one key frame at the start carries the stream.
    m_config.kf_mode = VPX_KF_DISABLED;
    CHECK(CBoolError, vpx_codec_enc_init(&m_codec, iface, &m_config, 0) != VPX_CODEC_OK);
    if (codec == VP8) {
        vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, VP8_SPEED);
        vpx_codec_control(&m_codec, VP8E_SET_STATIC_THRESHOLD, 1);
    } else {
        vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, VP9_SPEED);
        vpx_codec_control(&m_codec, VP9E_SET_AQ_MODE, 3);
    }
    // A key frame may take some of the next frames' share, not ten of them.
    vpx_codec_control(&m_codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300);
}

CVideoEncoder::~CVideoEncoder() { vpx_codec_destroy(&m_codec); }

void CVideoEncoder::setBitRate(int kilobitsPerSecond)
{
    if (static_cast<int>(m_config.rc_target_bitrate) == kilobitsPerSecond) return;
    m_config.rc_target_bitrate = static_cast<unsigned>(kilobitsPerSecond);
    CHECK(CBoolError, vpx_codec_enc_config_set(&m_codec, &m_config) != VPX_CODEC_OK);
}

void CVideoEncoder::encode(const cv::Mat &image, int64_t ms, std::vector<char> &frame)
{
    CHECK(CBoolError, image.cols != static_cast<int>(m_config.g_w) || image.rows != static_cast<int>(m_config.g_h) ||
                          image.type() != CV_8UC3);
    cv::cvtColor(image, m_i420, cv::COLOR_BGR2YUV_I420);
    vpx_image_t picture;
    // Alignment 1 declares rows without padding, which is how cvtColor lays out m_i420. The
    // picture only points into that buffer, so it must stay unchanged until the encode call
    // returns.
    vpx_img_wrap(&picture, VPX_IMG_FMT_I420, m_config.g_w, m_config.g_h, 1, m_i420.data);
    // libvpx needs strictly rising timestamps. After a frame at 100, another at 100 becomes 101
    // with duration 1, while one at 166 keeps its time and gets duration 66.
    if (ms <= m_lastMs) ms = m_lastMs + 1;
    const auto duration = static_cast<unsigned long>(m_lastMs < 0 ? m_frameMs : ms - m_lastMs);
    m_lastMs = ms;
    CHECK(CBoolError, vpx_codec_encode(&m_codec, &picture, ms, duration, 0, VPX_DL_REALTIME) != VPX_CODEC_OK);
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(&m_codec, &iter)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        const char *bytes = static_cast<const char *>(packet->data.frame.buf);
        frame.insert(frame.end(), bytes, bytes + packet->data.frame.sz);
    }
}
