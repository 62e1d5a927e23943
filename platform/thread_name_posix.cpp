/*
 * Gives the calling thread a name.
 */
#include "thread_name.h"

#include <pthread.h>

#include <string>

void name_this_thread(const char *name)
{
    // Linux rejects names over 15 bytes.
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
}
