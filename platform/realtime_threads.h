// Whether threads of this process may run at a real-time priority: as root,
// or with a real-time limit (RLIMIT_RTPRIO) granted to the user. Starts no
// thread, and leaves the calling thread as it was.
#pragma once

bool realtime_threads_allowed();
