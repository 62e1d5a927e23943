// Whether this machine can serve a stream: each check opens the device,
// closes it again and writes its warning when it cannot.
#pragma once

bool checkCamera();
// Pictures are shown on both sides of an image stream: a side whose display
// cannot be opened (over SSH, on a headless box) takes part in none.
bool checkDisplay();
bool checkAudioDevice();
// The default microphone, which sending sound and messages needs.
bool checkAudioCaptureDevice();
