// Elapsed time in milliseconds for the video windows: the time since the
// start, and the time since the previous lap reading.
#pragma once

#include <cstdint>

class CStopWatch {
public:
    // Starts the stopwatch.
    CStopWatch();

    // Milliseconds since the start; changes nothing.
    double finish() const;
    // Milliseconds since the previous check() (or the start); remembers now.
    double check();
    void restart();

    // The milliseconds between two clock readings.
    static double milliseconds(int32_t from, int32_t to);

private:

    int32_t m_start;
    int32_t m_last;
};
