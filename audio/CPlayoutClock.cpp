/*
 * One thread runs the pass, then waits a full period or until told to stop, so the pass's own time
 * adds to the period.
 */
#include "CPlayoutClock.h"

#include "error/IError.h"

#include <chrono>

// m_thread is the last member, so run() starts when all it uses is built.
CPlayoutClock::CPlayoutClock(std::function<void()> pass, int periodMs)
    : m_pass(std::move(pass)), m_periodMs(periodMs), m_thread([this] { run(); })
{
}

CPlayoutClock::~CPlayoutClock()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_stopping.notify_all();
    m_thread.join();
}

void CPlayoutClock::rethrow_failure()
{
    if (m_failed) std::rethrow_exception(m_failure);
}

void CPlayoutClock::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        lock.unlock();
        try {
            m_pass();
        } catch (const IError &) {
            // Stored before the atomic flag is set, so whoever sees the flag can read the
            // exception.
            m_failure = std::current_exception();
            m_failed = true;
            return;
        }
        lock.lock();
        m_stopping.wait_for(lock, std::chrono::milliseconds(m_periodMs), [this] { return m_stop; });
    }
}
