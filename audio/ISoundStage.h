// One stage of the sound chain between the microphone and its readers. It
// sees each captured frame on its way out, and each frame of the sound this
// side plays (the reference), both as 10 ms of 16-bit mono samples at the
// chain's rate.
#pragma once

#include <cstdint>

class ISoundStage {
public:
    virtual ~ISoundStage() = default;
    // A frame about to be played; playbackDelayMs: how long from here until
    // it is heard and the microphone's sound of it is processed.
    virtual void reference(const int16_t *frame, int playbackDelayMs) = 0;
    // A captured frame, processed in place; capturedAgoMs: how long ago the
    // microphone heard it.
    virtual void process(int16_t *frame, int capturedAgoMs) = 0;
};
