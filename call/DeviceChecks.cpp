#include "DeviceChecks.h"

#include "audio/AudioStreamFormat.h"
#include "audio/CAudioSender.h"
#include "console/Console.h"
#include "platform/display.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <iostream>

bool checkCamera()
{
    // OpenCV's own warnings about a missing camera would break the console lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::VideoCapture capture(0, cv::CAP_V4L2);
    if (capture.isOpened()) return true;
    ConsoleGuard lock(console_lock());
    std::cout << "WARNING : Not Found Camera" << std::endl;
    return false;
}

bool checkAudioDevice()
{
    ALCdevice *device = alcOpenDevice(alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER));
    if (device) {
        alcCloseDevice(device);
        return true;
    }
    ConsoleGuard lock(console_lock());
    std::cout << "WARNING : Cannot Open Audio Device" << std::endl;
    return false;
}

bool checkDisplay()
{
    if (display_available()) return true;
    ConsoleGuard lock(console_lock());
    std::cout << "WARNING : Cannot Open Display" << std::endl;
    return false;
}

bool checkAudioCaptureDevice()
{
    // Opened as the audio sender opens it.
    ALCdevice *device = alcCaptureOpenDevice(NULL, FREQ, AL_FORMAT_MONO16, CAudioSender::CAPTURE_BUFFER_SAMPLES);
    if (device) {
        alcCaptureCloseDevice(device);
        return true;
    }
    ConsoleGuard lock(console_lock());
    std::cout << "WARNING : Cannot Open Audio Capture Device" << std::endl;
    return false;
}
