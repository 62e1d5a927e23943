// The bit rate of a compressed image stream, fitted to what the link
// carries: a picture the link was still too busy to take, or pictures that
// wait in the link's queue longer than QUEUE_BOUND, lower it by a fifth
// (once in half a second at most); half a second in which the link took
// every picture without such a queue raises it by a tenth. The queue is
// what other streams on the same link (sound) wait behind, even when the
// link takes every picture; the slow rise keeps the pictures from filling
// it again at once.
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
    // Queuing delay that lowers the rate: well below what a shaped link
    // holds before it drops (50 ms on the test rig), above what a calm
    // link shows (a few ms).
    static constexpr std::chrono::milliseconds QUEUE_BOUND{25};

    // Told for every camera frame whether the link had taken the previous
    // picture and how long the link's queue holds the stream's bytes;
    // returns the rate for the next one.
    int update(bool linkBusy, std::chrono::microseconds queueDelay, Clock::time_point now);
    int rate() const { return m_kbps; }

private:
    int m_kbps = START_KBPS;
    Clock::time_point m_lastChange{};
    Clock::time_point m_lastBusy{};
    bool m_started = false;
};
