/*
 * Each check runs a device probe, passes its result back and, on failure, prints a warning under
 * the console lock. Nothing is cached, so a repeated check probes again and can repeat its
 * warning.
 */
#include "DeviceChecks.h"

#include "audio/AudioDeviceProbes.h"
#include "console/Console.h"
#include "platform/display.h"
#include "video/CameraProbe.h"

#include <iostream>

namespace {

// The probe's result; its warning line when it failed.
bool checked(bool available, const char *warning)
{
    if (available) return true;
    // The probe has already run as the argument, so the lock covers only the printing.
    ConsoleGuard lock(console_lock());
    std::cout << warning << std::endl;
    return false;
}

} // namespace

bool checkCamera() { return checked(camera_opens(), "WARNING : Not Found Camera"); }

bool checkAudioDevice() { return checked(playback_device_opens(), "WARNING : Cannot Open Audio Device"); }

bool checkDisplay() { return checked(display_available(), "WARNING : Cannot Open Display"); }

bool checkAudioCaptureDevice()
{
    return checked(capture_device_opens(), "WARNING : Cannot Open Audio Capture Device");
}
