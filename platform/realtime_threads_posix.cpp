#include "realtime_threads.h"

#include <pthread.h>
#include <sched.h>

bool realtime_threads_allowed()
{
    // Asked of the calling thread, which goes back to its own policy at
    // once. A thread of its own would take a heap of its own at its first
    // allocation, before the server has every thread share the main heap.
    int policy = SCHED_OTHER;
    sched_param before{};
    if (pthread_getschedparam(pthread_self(), &policy, &before) != 0) return false;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) return false;
    // Leaving a real-time policy is always allowed.
    pthread_setschedparam(pthread_self(), policy, &before);
    return true;
}
