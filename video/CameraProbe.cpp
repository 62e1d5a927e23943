#include "CameraProbe.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

bool camera_opens()
{
    // OpenCV's own warnings about a missing camera would break the console lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const cv::VideoCapture capture(0, cv::CAP_V4L2);
    return capture.isOpened();
}
