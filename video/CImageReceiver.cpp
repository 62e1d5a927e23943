#include "CImageReceiver.h"

#include "CCVWindow.h"
#include "CMessageWindow.h"
#include "ImageInfo.h"
#include "error/Errors.h"

#include <opencv2/highgui.hpp>

namespace {

const char WINDOW_NAME[] = "Recv Image";
constexpr int KEY_WAIT_MS = 30;

} // namespace

CImageReceiver::CImageReceiver(IHost *host, const char *hostName, CallState *state, uint16_t port,
                               CMessageWindow *messageWindow)
    : IHostRunner(host, hostName, state, port), m_messageWindow(messageWindow)
{
}

void CImageReceiver::recvImageInfo(SOCKET clientSock, cv::Mat &image)
{
    char header[IMAGE_INFO_BYTES];
    CHECK_AS(CBoolError, "!IHost::recv_data(clientSock, (char *)&imageInfo, sizeof(imageInfo))",
             !recv_moving(clientSock, header, IMAGE_INFO_BYTES));
    const ImageInfo imageInfo = decodeImageInfo(header);
    // The peer decides these numbers: nothing is allocated before they pass.
    checkImageInfo(imageInfo);
    image.create(imageInfo.rows, imageInfo.cols, imageInfo.type);
}

void CImageReceiver::run_stream(SOCKET clientSock)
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

    // Every frame lands in the one matrix; a frame cut short by the end of
    // the stream is not shown, and a stream that stalls ends the call.
    const auto frameBytes = static_cast<int32_t>(image.total() * image.elemSize());
    bool halfClosed = false;
    while (recv_moving(clientSock, reinterpret_cast<char *>(image.data), frameBytes)) {
        window.show(image);
        showMeanFrameTime(statistics);
        // Ending takes two steps: this side half-closes, the sender stops
        // and closes, and the next receive sees the end. Once only: when
        // both ends have closed, a second half-close fails, while frames
        // sent before the end are still being read.
        const bool quit = *m_state != CALL_RUNNING || cv::waitKey(KEY_WAIT_MS) == 'q';
        if (quit && !halfClosed) {
            IHost::shutdown_send(clientSock);
            halfClosed = true;
        }
    }

    if (m_messageWindow) window.removeWindow(m_messageWindow);
    window.removeWindow(&statistics);
}
