#include "CPitchBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// How alike a and b are over count samples: their normalised correlation.
double alike(const int16_t *a, const int16_t *b, int32_t count)
{
    double product = 0, energyA = 0, energyB = 0;
    for (int32_t i = 0; i < count; ++i) {
        product += double(a[i]) * b[i];
        energyA += double(a[i]) * a[i];
        energyB += double(b[i]) * b[i];
    }
    const double scale = std::sqrt(energyA * energyB);
    return scale > 0 ? product / scale : 0;
}

// Of the points from first on whose likeness is about the best (within
// 0.02), the first, moved on to the top of its own peak: the shortest
// period, or the least left out, at its exact alignment.
int32_t first_of_the_best(const std::vector<double> &likeness, int32_t first, double best)
{
    auto at = static_cast<size_t>(first);
    while (likeness[at] < best - 0.02) ++at;
    while (at + 1 < likeness.size() && likeness[at + 1] > likeness[at]) ++at;
    return static_cast<int32_t>(at);
}

} // namespace

CPitchBridge::CPitchBridge(int32_t rate) : m_shortest(rate / HIGHEST_PITCH_HZ) {}

std::vector<int16_t> CPitchBridge::expand(const std::vector<int16_t> &history, int32_t count) const
{
    std::vector<int16_t> out(static_cast<size_t>(std::max(count, 0)));
    const auto size = static_cast<int32_t>(history.size());
    if (size == 0) return out;
    // The period: the lag at which the history's second half came before
    // most alike; of lags about as alike, the shortest.
    const int32_t longest = size / 2;
    const int32_t span = size - longest;
    const int16_t *end = history.data() + (size - span);
    std::vector<double> likeness(static_cast<size_t>(longest + 1), 0.0);
    double best = 0;
    for (int32_t lag = m_shortest; lag <= longest; ++lag) {
        likeness[size_t(lag)] = alike(end, end - lag, span);
        best = std::max(best, likeness[size_t(lag)]);
    }
    const int32_t period = best >= ALIKE ? first_of_the_best(likeness, m_shortest, best) : 0;
    for (int32_t i = 0; i < count; ++i)
        out[size_t(i)] = best >= ALIKE ? history[size_t(size - period + i % period)]
                                       : history[size_t(size - 1 - i % size)];
    return out;
}

int32_t CPitchBridge::join(const std::vector<int16_t> &history, std::vector<int16_t> &piece, int32_t most) const
{
    // The history's last stretch, looked for in piece: where it ends there,
    // piece goes on from the history's end.
    const int32_t span = std::min(static_cast<int32_t>(history.size()), m_shortest);
    const int32_t longest = std::min(most, static_cast<int32_t>(piece.size()) - 1);
    if (span <= 0 || longest < span) return 0;
    const int16_t *tail = history.data() + (history.size() - static_cast<size_t>(span));
    int32_t peak = 0;
    for (int32_t i = 0; i < span; ++i) peak = std::max(peak, std::abs(int32_t{tail[i]}));
    if (peak < QUIET_PEAK) return 0;
    std::vector<double> likeness(static_cast<size_t>(longest + 1), 0.0);
    double best = 0;
    for (int32_t stop = span; stop <= longest; ++stop) {
        likeness[size_t(stop)] = alike(tail, piece.data() + (stop - span), span);
        best = std::max(best, likeness[size_t(stop)]);
    }
    if (best < ALIKE) return 0;
    const int32_t skip = first_of_the_best(likeness, span, best);
    piece.erase(piece.begin(), piece.begin() + skip);
    return skip;
}
