#include "CImageSender.h"

#include "CCVWindow.h"
#include "CMessageWindow.h"
#include "CompressedFraming.h"
#include "PictureThreads.h"
#include "LatestFrameGrabber.h"
#include "error/Errors.h"
#include "platform/round_trip.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const char WINDOW_NAME[] = "Send Image";
// Keys are heard only while waiting for one: the loop waits for the next
// frame in slices this long.
constexpr int KEY_WAIT_MS = 5;
constexpr int RETRY_MS = 30;
constexpr int CAMERA_FPS = 30;

enum class Next { FRAME, PEER_ENDED, STOPPED };

// A call that stops before the first frame was sent still sends one, if
// the camera gives it within this many key waits.
constexpr int FIRST_FRAME_WAITS = 40;

// Waits for a frame newer than the one sent last, hearing keys meanwhile.
Next next_frame(LatestFrameGrabber &camera, CConnection &clientSock, const CallState *state, bool sentOne,
                cv::Mat &image)
{
    for (int pass = 0;; ++pass) {
        // The receiver's end of stream ends this stream.
        if (!IHost::drop_received(clientSock)) return Next::PEER_ENDED;
        if (*state != CALL_RUNNING) {
            if (sentOne || pass > FIRST_FRAME_WAITS) return Next::STOPPED;
            if (camera.takeNewer(image)) return Next::FRAME;
            std::this_thread::sleep_for(std::chrono::milliseconds(KEY_WAIT_MS));
            continue;
        }
        // Once a pass at least, so that a key is heard when frames are always waiting.
        if (pass > 0 && camera.takeNewer(image)) return Next::FRAME;
        if (cv::waitKey(pass == 0 ? 1 : KEY_WAIT_MS) == 'q') return Next::STOPPED;
    }
}

} // namespace

CImageSender::CImageSender(IHost *host, const char *hostName, CallState *state, uint16_t port,
                           CMessageWindow *messageWindow)
    : IHostRunner(host, hostName, state, port), m_cap(0, cv::CAP_V4L2), m_messageWindow(messageWindow)
{
    keepPictureWorkOnStreamThreads();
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

bool CImageSender::sendImageInfo(CConnection &clientSock, ImageInfo &imageInfo)
{
    cv::Mat image;
    if (!readFrame(image)) return false;
    imageInfo = {image.cols, image.rows, image.flags & CV_MAT_TYPE_MASK};
    char header[IMAGE_INFO_BYTES];
    encodeImageInfo(imageInfo, header);
    IHost::send_data(clientSock, header, IMAGE_INFO_BYTES);
    return true;
}

bool CImageSender::sendFrame(CConnection &clientSock, const cv::Mat &image)
{
    int unsent = 0;
    CHECK(CWSAError, clientSock.unsent_bytes(unsent) == SOCKET_ERROR);
    const bool linkBusy = unsent > 0;
    if (m_encoder) {
        RoundTrip roundTrip{};
        CHECK(CWSAError, socket_round_trip(clientSock.socket(), roundTrip) == SOCKET_ERROR);
        // How long the link's queue holds this stream's bytes, and so the
        // sound behind them.
        const std::chrono::microseconds queueDelay(roundTrip.smoothedUs -
                                                   std::min(roundTrip.smoothedUs, roundTrip.minimumUs));
        m_encoder->setBitRate(m_bitRate.update(linkBusy, queueDelay, CBitRateControl::Clock::now()));
    }
    // A receiver that takes nothing more for long, while the call runs,
    // ends the call as a stalled send does.
    if (!linkBusy || unsent < m_lastUnsent) m_lastTaken = std::chrono::steady_clock::now();
    m_lastUnsent = unsent;
    if (linkBusy) {
        IHost::check_moving(*m_state, m_lastTaken);
        return false;
    }
    if (!m_encoder) {
        send_moving(clientSock, reinterpret_cast<const char *>(image.data),
                         static_cast<int32_t>(image.total() * image.elemSize()));
        return true;
    }
    // One send of the length and the frame, so neither waits for the other.
    m_packet.resize(FRAME_LENGTH_BYTES);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    m_encoder->encode(image, ms, m_packet);
    if (m_packet.size() == FRAME_LENGTH_BYTES) return false;
    const auto length = static_cast<int32_t>(m_packet.size() - FRAME_LENGTH_BYTES);
    char lengthBytes[FRAME_LENGTH_BYTES];
    encodeFrameLength(length, lengthBytes);
    std::copy(lengthBytes, lengthBytes + FRAME_LENGTH_BYTES, m_packet.begin());
    send_moving(clientSock, m_packet.data(), static_cast<int32_t>(m_packet.size()));
    return true;
}

void CImageSender::run_stream(CConnection &clientSock)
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

    // Each pass sends and shows the newest frame, never one that waited in
    // the camera's buffers while the pass before was busy.
    LatestFrameGrabber camera(m_cap);
    for (bool sentOne = false;; sentOne = true) {
        cv::Mat image;
        const Next next = next_frame(camera, clientSock, m_state, sentOne, image);
        if (next != Next::FRAME) {
            if (next == Next::STOPPED) IHost::shutdown_send(clientSock);
            break;
        }
        // The header announced the geometry once for the whole stream.
        CHECK(CBoolError, image.cols != imageInfo.cols || image.rows != imageInfo.rows ||
                              (image.flags & CV_MAT_TYPE_MASK) != imageInfo.type);
        if (!image.isContinuous()) image = image.clone();
        sendFrame(clientSock, image);
        window.show(image);
        showMeanFrameTime(statistics);
    }

    if (m_messageWindow) window.removeWindow(m_messageWindow);
    window.removeWindow(&statistics);
}
