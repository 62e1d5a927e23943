// A name for the calling thread, as ps, top and perf show it per thread.
#pragma once

// At most 15 characters are kept.
void name_this_thread(const char *name);
