// The bit rate of a compressed image stream, fitted to what the link
// carries: a picture the link was still too busy to take lowers it by a
// fifth (once in half a second at most), half a second in which the link
// took every picture raises it by a quarter.
#pragma once

#include <chrono>

class CBitRateControl {
public:
    using Clock = std::chrono::steady_clock;

    // Kilobits per second. The top holds the quality goal on a camera
    // picture (bench/codec_bench); the floor still moves a picture.
    static constexpr int MIN_KBPS = 100;
    static constexpr int MAX_KBPS = 1500;
    static constexpr int START_KBPS = 800;

    // Told for every camera frame whether the link had taken the previous
    // picture; returns the rate for the next one.
    int update(bool linkBusy, Clock::time_point now);
    int rate() const { return m_kbps; }

private:
    int m_kbps = START_KBPS;
    Clock::time_point m_lastChange{};
    Clock::time_point m_lastBusy{};
    bool m_started = false;
};
