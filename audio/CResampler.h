// Converts a stream of 16-bit mono samples from one rate to another with
// speexdsp's resampler, keeping its filter state from call to call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SpeexResamplerState_;

class CResampler {
public:
    CResampler(int32_t inRate, int32_t outRate);
    ~CResampler();
    CResampler(const CResampler &) = delete;
    CResampler &operator=(const CResampler &) = delete;

    // Appends the resampled samples of in[0..count) to out (the same samples
    // when both rates are equal).
    void process(const int16_t *in, int32_t count, std::vector<int16_t> &out);

private:
    int32_t m_inRate;
    int32_t m_outRate;
    SpeexResamplerState_ *m_state = nullptr;
};
