/*
 * Each result is computed while a local owner still holds the handle; a failed open leaves it
 * null, with nothing to close.
 */
#include "AudioDeviceProbes.h"

#include "ALHandles.h"
#include "AudioStreamFormat.h"
#include "CAudioSender.h"

bool playback_device_opens()
{
    const PlaybackDevice device(::alcOpenDevice(::alcGetString(NULL, ALC_DEFAULT_DEVICE_SPECIFIER)));
    return device != nullptr;
}

bool capture_device_opens()
{
    const CaptureDevice device(
        ::alcCaptureOpenDevice(NULL, FREQ, AL_FORMAT_MONO16, CAudioSender::CAPTURE_BUFFER_SAMPLES));
    return device != nullptr;
}
