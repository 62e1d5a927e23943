// Model load time and memory of the recogniser's engine, with the
// recogniser's own configuration: prints one line per load, then a summary.

#include "speech/RecognizerArgs.h"
#include "speech/SphinxHandles.h"

#include <err.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int LOADS = 5;

// Resident memory of this process in KiB, read from the VmRSS line of its status; stol skips the
// blanks before the number and stops at the unit. 0 when there is no such line.
long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main()
{
    ::err_set_logfp(NULL);
    std::vector<double> times;
    long growthKib = 0;
    for (int i = 0; i < LOADS; ++i) {
        const long before = resident_kib();
        const auto start = std::chrono::steady_clock::now();
        // Both handles belong to one pass and are destroyed at its end, the decoder before its
        // configuration, outside the measured time.
        ConfigPtr config(::cmd_ln_parse_r(NULL, ::ps_args(), RECOGNIZER_ARGC,
                                          const_cast<char **>(RECOGNIZER_ARGV), TRUE));
        // A configuration that did not parse skips the engine start and ends in the same failure
        // exit below.
        DecoderPtr decoder(config ? ::ps_init(config.get()) : nullptr);
        const auto end = std::chrono::steady_clock::now();
        if (!decoder) {
            std::fprintf(stderr, "the model did not load\n");
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        times.push_back(ms);
        // Taken from the first load alone, while the decoder is still held: later loads can reuse
        // memory the process kept.
        if (i == 0) growthKib = resident_kib() - before;
        std::printf("  load %d: %.0f ms\n", i + 1, ms);
    }
    // Sorted so that the ends are min and max and, of 5 times, index 5 / 2 = 2 is the median.
    std::sort(times.begin(), times.end());
    std::printf("Model load (configuration and engine start): min %.0f ms, median %.0f ms, max %.0f ms "
                "over %d loads; resident memory +%.0f MB for the first\n",
                times.front(), times[times.size() / 2], times.back(), LOADS, growthKib / 1024.0);
    return 0;
}
