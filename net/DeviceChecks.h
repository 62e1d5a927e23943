// Whether this machine can serve a stream: each check opens the device,
// closes it again and writes its warning when it cannot.
#pragma once

bool checkCamera();
bool checkAudioDevice();
// The default microphone, which sending sound and messages needs.
bool checkAudioCaptureDevice();
