// The audio libraries write their own diagnostics to the console (a missing
// sound server or card is reported line by line), which would break the
// program's console lines. This keeps them quiet.
#pragma once

// Call once, early in main, before any audio library is used. A user's own
// log setting for the audio library still wins.
void silence_audio_logs();
