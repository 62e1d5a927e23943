#include "CImageReceiver.h"

#include "CCVWindow.h"
#include "CMessageWindow.h"
#include "CVideoDecoder.h"
#include "CompressedFraming.h"
#include "PictureThreads.h"
#include "ImageInfo.h"
#include "error/Errors.h"

#include <opencv2/highgui.hpp>

#include <chrono>
#include <vector>

namespace {

const char WINDOW_NAME[] = "Recv Image";
// Pictures that came while the last was shown are decoded without being
// shown, so the window catches up with the newest; but one is shown at
// least this often, so the window and its keys stay alive.
constexpr auto MAX_SHOW_INTERVAL = std::chrono::milliseconds(100);
// Keys are heard only while waiting for one: the loop waits for the next
// frame in slices this long, so that it keeps the sender's pace.
constexpr int KEY_WAIT_MS = 5;

// Listens for keys until the next frame starts to arrive; the key or -1.
// A peer that stops between frames stalls the stream as one that stops
// inside a frame does.
int wait_key_until_readable(CConnection &clientSock, IHostRunner &runner)
{
    int key = cv::waitKey(1);
    while (key != 'q' && *runner.m_state == CALL_RUNNING && !IHost::is_readable(clientSock)) {
        runner.check_moving();
        key = cv::waitKey(KEY_WAIT_MS);
    }
    return key;
}

} // namespace

CImageReceiver::CImageReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port,
                               CMessageWindow *messageWindow)
    : IHostRunner(host, hostName, state, port), m_messageWindow(messageWindow)
{
    keepPictureWorkOnStreamThreads();
}

void CImageReceiver::recvImageInfo(CConnection &clientSock, cv::Mat &image)
{
    char header[IMAGE_INFO_BYTES];
    CHECK_AS(CBoolError, "!IHost::recv_data(clientSock, (char *)&imageInfo, sizeof(imageInfo))",
             !recv_moving(clientSock, header, IMAGE_INFO_BYTES));
    const ImageInfo imageInfo = decodeImageInfo(header);
    // The peer decides these numbers: nothing is allocated before they pass.
    if (m_compressed)
        checkCompressedImageInfo(imageInfo);
    else
        checkImageInfo(imageInfo);
    image.create(imageInfo.rows, imageInfo.cols, imageInfo.type);
}

bool CImageReceiver::showAndAskToEnd(CConnection &clientSock, const cv::Mat &image, CCVWindow &window,
                                     CCVLayeredWindow &statistics)
{
    window.show(image);
    showMeanFrameTime(statistics);
    return *m_state != CALL_RUNNING || wait_key_until_readable(clientSock, *this) == 'q';
}

void CImageReceiver::receiveRaw(CConnection &clientSock, cv::Mat &image, CCVWindow &window, CCVLayeredWindow &statistics)
{
    // Every frame lands in the one matrix; a frame cut short by the end of
    // the stream is not shown, and a stream that stalls ends the call.
    const auto frameBytes = static_cast<int32_t>(image.total() * image.elemSize());
    while (recv_moving(clientSock, reinterpret_cast<char *>(image.data), frameBytes)) {
        if (showAndAskToEnd(clientSock, image, window, statistics)) half_close_once(clientSock);
    }
}

void CImageReceiver::receiveCompressed(CConnection &clientSock, cv::Mat &image, CCVWindow &window,
                                       CCVLayeredWindow &statistics)
{
    const ImageInfo imageInfo{image.cols, image.rows, image.type()};
    CVideoDecoder decoder;
    std::vector<char> frame;
    auto lastShown = std::chrono::steady_clock::now() - MAX_SHOW_INTERVAL;
    char lengthBytes[FRAME_LENGTH_BYTES];
    // A frame cut short by the end of the stream is not shown, as above.
    while (recv_moving(clientSock, lengthBytes, FRAME_LENGTH_BYTES, false)) {
        // The peer's length is checked before the buffer grows to it.
        const int32_t length = decodeFrameLength(lengthBytes);
        checkFrameLength(length, imageInfo);
        frame.resize(static_cast<size_t>(length));
        if (!recv_moving(clientSock, frame.data(), length)) break;
        if (!decoder.decode(frame.data(), frame.size(), image)) continue;
        const auto now = std::chrono::steady_clock::now();
        const bool behind = IHost::is_readable(clientSock) && now - lastShown < MAX_SHOW_INTERVAL;
        bool wantsEnd = *m_state != CALL_RUNNING;
        if (!behind) {
            lastShown = now;
            wantsEnd = showAndAskToEnd(clientSock, image, window, statistics);
        }
        if (wantsEnd) half_close_once(clientSock);
    }
}

void CImageReceiver::run_stream(CConnection &clientSock)
{
    cv::Mat image;
    recvImageInfo(clientSock, image);
    wait_start();

    // Declared first so that it outlives the window, which destroys the
    // overlays it still tracks when an error leaves this operation.
    CCVLayeredWindow statistics;
    CCVWindow window(WINDOW_NAME);
    window.hook();
    window.addWindow(&statistics);
    if (m_messageWindow) window.addWindow(m_messageWindow);

    if (m_compressed)
        receiveCompressed(clientSock, image, window, statistics);
    else
        receiveRaw(clientSock, image, window, statistics);

    if (m_messageWindow) window.removeWindow(m_messageWindow);
    window.removeWindow(&statistics);
}
