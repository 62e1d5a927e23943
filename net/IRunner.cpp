/*
 * Starts, ends and joins the thread of one runner. When run() returns or fails with an IError, the
 * thread stores stopping in the shared state and then sets m_ended, which stop() waits for before
 * it joins.
 */
#include "IRunner.h"

#include "error/Errors.h"
#include "platform/thread_name.h"

#include <cctype>
#include <chrono>
#include <system_error>
#include <typeinfo>

IRunner::IRunner(CallState *state) : m_state(state) {}

void IRunner::start()
{
    bool started = true;
    try {
        // A thread that cannot be created throws std::system_error, which is turned into a flag
        // and reported as the program's own error.
        m_handle = std::thread(thread_entry, this);
    } catch (const std::system_error &) {
        started = false;
    }
    CHECK_AS(CBoolError, "!m_handle", !started);
}

void IRunner::stop()
{
    *m_state = CALL_STOPPING;
    // Fails for a runner that never started or was already joined; the call has been set to
    // stopping by then.
    CHECK_AS(CBoolExError, "!m_handle.joinable()", !m_handle.joinable());
    release(false);
    // The grace period is at most 3000 ms, but the join has no limit, so release(true) must wake
    // whatever still blocks the thread.
    if (!wait_for_end(STOP_GRACE_MS)) release(true);
    m_handle.join();
}

void IRunner::wait_start()
{
    while (*m_state == CALL_STARTING) sleep_poll();
}

void IRunner::sleep_poll() { std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS)); }

bool IRunner::wait_for_end(int ms)
{
    std::unique_lock<std::mutex> lock(m_endMutex);
    // The predicate covers a thread that ended before this wait began, as well as spurious
    // wake-ups.
    return m_endSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_ended; });
}

unsigned IRunner::thread_entry(IRunner *arg)
{
    try {
        CHECK(CBoolError, !arg);
        // Named after the runner's class, so that each thread's share of a
        // call shows in top and perf: a class's type name is its length,
        // then the name.
        const char *type = typeid(*arg).name();
        while (std::isdigit(static_cast<unsigned char>(*type))) ++type;
        name_this_thread(type);
        arg->run();
    } catch (const IError &error) {
        // An exception that left the thread's function would terminate the process.
        REPORT_ERROR(error);
    }
    if (arg) {
        *arg->m_state = CALL_STOPPING;
        std::lock_guard<std::mutex> lock(arg->m_endMutex);
        arg->m_ended = true;
        arg->m_endSignal.notify_all();
    }
    return 0;
}
