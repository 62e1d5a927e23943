// speexdsp's adaptive echo filter over a span of the played sound: it takes
// from each captured frame the echo of the span's samples, each at its own
// gain, and goes on learning the gains from what it leaves. A short span
// learns fast and leaves little of an echo that ends in it; a long one also
// takes a room's reverberation, but learns slowly, most of all while this
// side speaks too.
#pragma once

#include <cstdint>
#include <memory>

struct SpeexEchoState_;

class CAdaptiveEchoFilter {
public:
    explicit CAdaptiveEchoFilter(int spanMs);
    ~CAdaptiveEchoFilter();

    // Forgets what it learnt.
    void reset();
    // One frame (CHAIN_FRAME_SAMPLES) each: captured, the played sound at
    // the span's start, and what is left of the captured frame.
    void cancel(const int16_t *captured, const int16_t *played, int16_t *left);

private:
    struct Destroy {
        void operator()(SpeexEchoState_ *state) const;
    };
    std::unique_ptr<SpeexEchoState_, Destroy> m_state;
};
