#include "CImageSender.h"

#include "CCVWindow.h"
#include "CMessageWindow.h"
#include "CompressedFraming.h"
#include "error/Errors.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char WINDOW_NAME[] = "Send Image";
constexpr int KEY_WAIT_MS = 30;
constexpr int RETRY_MS = 30;
constexpr int CAMERA_FPS = 30;

} // namespace

CImageSender::CImageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                           CMessageWindow *messageWindow)
    : IHostRunner(host, hostName, state, port), m_cap(0, cv::CAP_V4L2), m_messageWindow(messageWindow)
{
    CHECK(CBoolError, !m_cap.isOpened());
}

bool CImageSender::readFrame(cv::Mat &image)
{
    // A camera that gives only empty frames must not hold up the end of a call.
    for (;;) {
        m_cap >> image;
        if (!image.empty()) return true;
        if (*m_state == CALL_STOPPING) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_MS));
    }
}

bool CImageSender::sendImageInfo(SOCKET clientSock, ImageInfo &imageInfo)
{
    cv::Mat image;
    if (!readFrame(image)) return false;
    imageInfo = {image.cols, image.rows, image.flags & CV_MAT_TYPE_MASK};
    char header[IMAGE_INFO_BYTES];
    encodeImageInfo(imageInfo, header);
    IHost::send_data(clientSock, header, IMAGE_INFO_BYTES);
    return true;
}

bool CImageSender::sendFrame(SOCKET clientSock, const cv::Mat &image)
{
    int unsent = 0;
    CHECK(CWSAError, socket_unsent_bytes(clientSock, unsent) == SOCKET_ERROR);
    const bool linkBusy = unsent > 0;
    if (m_encoder) m_encoder->setBitRate(m_bitRate.update(linkBusy, CBitRateControl::Clock::now()));
    if (linkBusy) return false;
    if (!m_encoder) {
        IHost::send_data(clientSock, reinterpret_cast<const char *>(image.data),
                         static_cast<int32_t>(image.total() * image.elemSize()));
        return true;
    }
    // One send of the length and the frame, so neither waits for the other.
    m_packet.resize(FRAME_LENGTH_BYTES);
    m_encoder->encode(image, m_packet);
    if (m_packet.size() == FRAME_LENGTH_BYTES) return false;
    const auto length = static_cast<int32_t>(m_packet.size() - FRAME_LENGTH_BYTES);
    char lengthBytes[FRAME_LENGTH_BYTES];
    encodeFrameLength(length, lengthBytes);
    std::copy(lengthBytes, lengthBytes + FRAME_LENGTH_BYTES, m_packet.begin());
    IHost::send_data(clientSock, m_packet.data(), static_cast<int32_t>(m_packet.size()));
    return true;
}

void CImageSender::run_stream(SOCKET clientSock)
{
    ImageInfo imageInfo{};
    if (!sendImageInfo(clientSock, imageInfo)) return;
    if (m_compressed) {
        // The compressed stream carries what its receiver checks for.
        checkCompressedImageInfo(imageInfo);
        m_encoder = std::make_unique<CVideoEncoder>(imageInfo.cols, imageInfo.rows, CAMERA_FPS, m_bitRate.rate());
    }
    wait_start();

    // Declared first so that it outlives the window, which destroys the
    // overlays it still tracks when an error leaves this operation.
    CCVLayeredWindow statistics;
    CCVWindow window(WINDOW_NAME);
    window.hook();
    window.addWindow(&statistics);
    if (m_messageWindow) window.addWindow(m_messageWindow);

    char scratch[16];
    for (;;) {
        // The receiver never sends; its end of stream ends this stream.
        if (IHost::is_readable(clientSock) && !IHost::recv_data(clientSock, scratch, sizeof(scratch))) break;
        cv::Mat image;
        if (!readFrame(image)) {
            IHost::shutdown_send(clientSock);
            break;
        }
        // The header announced the geometry once for the whole stream.
        CHECK(CBoolError, image.cols != imageInfo.cols || image.rows != imageInfo.rows ||
                              (image.flags & CV_MAT_TYPE_MASK) != imageInfo.type);
        if (!image.isContinuous()) image = image.clone();
        sendFrame(clientSock, image);
        window.show(image);
        showMeanFrameTime(statistics);
        if (*m_state != CALL_RUNNING || cv::waitKey(KEY_WAIT_MS) == 'q') {
            IHost::shutdown_send(clientSock);
            break;
        }
    }

    if (m_messageWindow) window.removeWindow(m_messageWindow);
    window.removeWindow(&statistics);
}
