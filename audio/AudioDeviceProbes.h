// Whether this machine's sound devices open: each probe opens its device
// into the handle that owns it, which closes it again at once.
#pragma once

// The default playback device, by the name that OpenAL reports for it.
bool playback_device_opens();
// The default microphone, opened as the audio sender opens it.
bool capture_device_opens();
