// Runs one pass of playing out on a thread of its own, every period, from
// construction until destruction: the player's clock, apart from the
// arrival of sound. The first error a pass raises stops the passes and is
// raised again on the owner's thread by rethrow_failure().
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class CPlayoutClock {
public:
    CPlayoutClock(std::function<void()> pass, int periodMs);
    ~CPlayoutClock();
    CPlayoutClock(const CPlayoutClock &) = delete;
    CPlayoutClock &operator=(const CPlayoutClock &) = delete;

    void rethrow_failure();

private:
    void run();

    const std::function<void()> m_pass;
    const int m_periodMs;
    std::mutex m_lock;
    std::condition_variable m_stopping;
    bool m_stop = false;
    std::atomic<bool> m_failed{false};
    std::exception_ptr m_failure;
    std::thread m_thread;
};
