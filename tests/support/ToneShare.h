// How much of a stretch of 16-bit sound is one tone: the share of its
// energy at freq (Goertzel), 1 for the pure tone. A seam or a jump in phase
// within the stretch shows as a low share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

inline double tone_share(const int16_t *samples, size_t count, double freq, int32_t rate)
{
    const double coeff = 2 * std::cos(2 * M_PI * freq / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(samples[i]) * samples[i];
    }
    return energy > 0 ? (s1 * s1 + s2 * s2 - coeff * s1 * s2) * 2 / (double(count) * energy) : 0;
}
