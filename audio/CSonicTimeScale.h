// The time-scale change of libsonic on one mono stream. At speed 1 it adds
// no delay and while it stretches it holds about 20 ms; SoundTouch holds
// 60 ms from the start and takes several times the processor time.
#pragma once

#include "ITimeScale.h"

#include <sonic.h>

#include <memory>

class CSonicTimeScale : public ITimeScale {
public:
    explicit CSonicTimeScale(int32_t sampleRate);

    void set_speed(float speed) override;
    void write(const int16_t *samples, int32_t count) override;
    int32_t read(int16_t *samples, int32_t max) override;
    int32_t available() const override;
    int32_t held() const override { return static_cast<int32_t>(m_held); }

private:
    struct StreamDestroyer {
        void operator()(sonicStreamStruct *stream) const { ::sonicDestroyStream(stream); }
    };
    std::unique_ptr<sonicStreamStruct, StreamDestroyer> m_stream;
    double m_held = 0;
};
