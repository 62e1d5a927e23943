// Plays sound faster or slower without changing its pitch: samples go in,
// the same sound comes out shortened or lengthened by the speed. What has
// gone in and not yet come out stays inside until later reads.
#pragma once

#include <cstdint>

class ITimeScale {
public:
    virtual ~ITimeScale() = default;
    // 1 plays as it came; above 1 shortens, below 1 lengthens.
    virtual void set_speed(float speed) = 0;
    virtual void write(const int16_t *samples, int32_t count) = 0;
    // Moves up to max samples of output into samples; returns their number.
    virtual int32_t read(int16_t *samples, int32_t max) = 0;
    // Output samples ready to read.
    virtual int32_t available() const = 0;
    // Samples written and not yet come out, as sound still to play: about
    // what the stretcher holds back while it stretches; at speed 1, none.
    virtual int32_t held() const = 0;
};
