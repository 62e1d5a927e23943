#include "PictureThreads.h"

#include <opencv2/core.hpp>

#include <mutex>

void keepPictureWorkOnStreamThreads()
{
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}
