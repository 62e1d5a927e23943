// How much of a stretch of 16-bit sound is one tone: the share of its
// energy at freq (Goertzel), 1 for the pure tone. A seam or a jump in phase
// within the stretch shows as a low share; least_tone_share finds the worst
// stretch of a sound.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The least share of freq in any window of `window` samples of sound from
// `from` on, one window every `step` samples: a seam shows wherever it falls.
inline double least_tone_share(const std::vector<int16_t> &sound, size_t from, size_t window, size_t step,
                               double freq, int32_t rate)
{
    double least = 1;
    for (size_t at = from; at + window <= sound.size(); at += step)
        least = std::min(least, tone_share(sound.data() + at, window, freq, rate));
    return least;
}
