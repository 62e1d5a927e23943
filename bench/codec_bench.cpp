// The codec choice for compressed pictures, measured and printed: for VP8
// and VP9 (libvpx, real-time mode, one thread) at several bit rates, the CPU
// time to compress and to decompress one 640x480 frame, the bit rate the
// stream really has at 30 frames/s, and the picture quality (PSNR of the
// decoded frame against the camera frame). Two pictures: the camera
// stand-in's (when it is preloaded, bench/codec.py arranges that) and a
// camera-like moving scene made here (texture that pans, a moving disc,
// sensor noise), which is far harder to compress than the stand-in's.

#include "video/CVideoDecoder.h"
#include "video/CVideoEncoder.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int COLS = 640, ROWS = 480, FPS = 30, FRAMES = 150;

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::vector<cv::Mat> moving_scene()
{
    cv::Mat texture(ROWS * 2, COLS * 2, CV_8UC3);
    for (int y = 0; y < texture.rows; ++y)
        for (int x = 0; x < texture.cols; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.05) * std::cos(y * 0.07) + 0.25 * std::sin((x + y) * 0.013);
            texture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(60 + 120 * v), static_cast<uchar>(40 + 150 * v),
                                                   static_cast<uchar>(200 * v));
        }
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < FRAMES; ++i) {
        cv::Mat frame = texture(cv::Rect(i * 2 % COLS, i % ROWS, COLS, ROWS)).clone();
        cv::circle(frame, cv::Point(100 + i * 3, 240 + static_cast<int>(80 * std::sin(i * 0.1))), 60,
                   cv::Scalar(30, 200, 240), cv::FILLED);
        cv::putText(frame, "frame " + std::to_string(i), cv::Point(20, 450), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(255, 255, 255), 2);
        cv::Mat grain(ROWS, COLS, CV_32FC3);
        for (auto it = grain.begin<cv::Vec3f>(); it != grain.end<cv::Vec3f>(); ++it)
            *it = cv::Vec3f(noise(random), noise(random), noise(random));
        cv::Mat noisy;
        frame.convertTo(noisy, CV_32FC3);
        noisy += grain;
        noisy.convertTo(frame, CV_8UC3);
        frames.push_back(frame);
    }
    return frames;
}

std::vector<cv::Mat> standin_frames()
{
    std::vector<cv::Mat> frames;
    cv::VideoCapture camera(0, cv::CAP_V4L2);
    if (!camera.isOpened()) return frames;
    while (static_cast<int>(frames.size()) < FRAMES) {
        cv::Mat frame;
        camera >> frame;
        if (frame.empty() || frame.cols != COLS || frame.rows != ROWS) break;
        frames.push_back(frame.clone());
    }
    return frames;
}

void measure(const char *picture, const std::vector<cv::Mat> &frames, CVideoEncoder::Codec codec, int kbps)
{
    CVideoEncoder encoder(COLS, ROWS, FPS, kbps, codec);
    CVideoDecoder decoder(codec == CVideoEncoder::VP9);
    cv::Mat decoded(ROWS, COLS, CV_8UC3);
    std::vector<char> frame;
    double encodeMs = 0, decodeMs = 0, psnr = 0, worstPsnr = 1e9;
    size_t bytes = 0;
    int shown = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat &image = frames[i];
        frame.clear();
        const double t0 = thread_cpu_ms();
        encoder.encode(image, static_cast<int64_t>(i) * 1000 / FPS, frame);
        const double t1 = thread_cpu_ms();
        if (frame.empty()) continue;
        const bool got = decoder.decode(frame.data(), frame.size(), decoded);
        decodeMs += thread_cpu_ms() - t1;
        encodeMs += t1 - t0;
        bytes += frame.size();
        if (!got) continue;
        const double p = cv::PSNR(image, decoded);
        psnr += p;
        worstPsnr = std::min(worstPsnr, p);
        ++shown;
    }
    const double n = static_cast<double>(frames.size());
    std::printf("%-8s %-4s %6d %12.2f %12.2f %10.0f %9.1f %9.1f\n", picture,
                codec == CVideoEncoder::VP8 ? "VP8" : "VP9", kbps, encodeMs / n, decodeMs / n,
                bytes * 8.0 / (n / FPS) / 1000.0, shown ? psnr / shown : 0.0, shown ? worstPsnr : 0.0);
}

} // namespace

int main()
{
    std::printf("%-8s %-4s %6s %12s %12s %10s %9s %9s\n", "picture", "codec", "target", "encode_ms", "decode_ms",
                "kbit_s", "psnr_db", "min_db");
    const std::vector<std::pair<const char *, std::vector<cv::Mat>>> pictures{{"standin", standin_frames()},
                                                                              {"scene", moving_scene()}};
    for (const auto &[name, frames] : pictures) {
        if (frames.empty()) {
            std::printf("%-8s (no camera stand-in preloaded)\n", name);
            continue;
        }
        for (auto codec : {CVideoEncoder::VP8, CVideoEncoder::VP9})
            for (int kbps : {800, 1500, 2000}) measure(name, frames, codec, kbps);
    }
    return 0;
}
