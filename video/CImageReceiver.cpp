#include "CImageReceiver.h"

#include "CCVWindow.h"
#include "CMessageWindow.h"
#include "ImageInfo.h"
#include "error/Errors.h"

#include <opencv2/highgui.hpp>

namespace {

const char WINDOW_NAME[] = "Recv Image";
// Keys are heard only while waiting for one: the loop waits for the next
// frame in slices this long, so that it keeps the sender's pace.
constexpr int KEY_WAIT_MS = 5;

// Listens for keys until the next frame starts to arrive; the key or -1.
int wait_key_until_readable(SOCKET clientSock, const CallState *state)
{
    int key = cv::waitKey(1);
    while (key != 'q' && *state == CALL_RUNNING && !IHost::is_readable(clientSock)) key = cv::waitKey(KEY_WAIT_MS);
    return key;
}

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
             !IHost::recv_data(clientSock, header, IMAGE_INFO_BYTES));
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
    // the stream is not shown.
    const auto frameBytes = static_cast<int32_t>(image.total() * image.elemSize());
    bool halfClosed = false;
    while (IHost::recv_data(clientSock, reinterpret_cast<char *>(image.data), frameBytes)) {
        window.show(image);
        showMeanFrameTime(statistics);
        // Ending takes two steps: this side half-closes, the sender stops
        // and closes, and the next receive sees the end. Once only: when
        // both ends have closed, a second half-close fails, while frames
        // sent before the end are still being read.
        const bool quit = *m_state != CALL_RUNNING || wait_key_until_readable(clientSock, m_state) == 'q';
        if (quit && !halfClosed) {
            IHost::shutdown_send(clientSock);
            halfClosed = true;
        }
    }

    if (m_messageWindow) window.removeWindow(m_messageWindow);
    window.removeWindow(&statistics);
}
