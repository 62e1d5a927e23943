#include "realtime_threads.h"

#include <pthread.h>
#include <sched.h>

#include <thread>

bool realtime_threads_allowed()
{
    // Asked of a thread of its own that then ends, so that no thread of the
    // program keeps the priority.
    bool allowed = false;
    std::thread probe([&allowed] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    });
    probe.join();
    return allowed;
}
