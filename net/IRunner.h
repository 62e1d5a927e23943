// A runner owns one thread of a call. All runners of a call share the call
// state with their driver: the driver moves it to running, and any runner
// that ends moves it to stopping, which ends the whole call.
#pragma once

#include "CallState.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// A runner that was started is stopped before it is destroyed: its thread
// uses the subclass's objects until stop() returns, and a destructor that
// joined it would run after those are gone.
class IRunner {
public:
    explicit IRunner(CallState *state);
    virtual ~IRunner() = default;
    IRunner(const IRunner &) = delete;
    IRunner &operator=(const IRunner &) = delete;

    // The body of the runner's thread.
    virtual void run() = 0;
    virtual void start();
    // Sets the call to stopping and waits for the thread to end. A subclass
    // that stops more calls this on every path, its own failures included.
    virtual void stop();

    // Whether the call may begin streaming as far as this runner is
    // concerned; a message sender is ready once its recogniser listens.
    virtual bool is_ready() { return true; }

    // Polls every POLL_MS until the call is no longer starting.
    void wait_start();
    // Sleeps one poll interval: the pace of every runner loop that waits
    // by polling (the call state, the peer, the keyboard).
    static void sleep_poll();
    static constexpr int POLL_MS = 30;

    CallState *m_state;
    std::thread m_handle;

    // How long stop() lets a connected stream end in-band before it cuts it.
    static constexpr int STOP_GRACE_MS = 3000;

protected:
    // Wakes what blocks the thread: waits for a peer that has not arrived
    // (at once), or every wait (once the grace period is over).
    virtual void release(bool everything) { (void)everything; }

private:
    static unsigned thread_entry(IRunner *arg);
    bool wait_for_end(int ms);

    std::mutex m_endMutex;
    std::condition_variable m_endSignal;
    bool m_ended = false;
};
