/* Test rig, preloaded into zentaro around the engine's load (ps_init):
 * - ZENTARO_HOLD_RECOGNIZER names a file: every load waits until it exists,
 *   so a test decides when a recogniser becomes ready;
 * - ZENTARO_COUNT_RECOGNIZER_LOADS names a file: every load appends a line
 *   to it, so a test can count the loads of a process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

typedef void *(*ps_init_fn)(void *config);

void *ps_init(void *config)
{
    const char *release = getenv("ZENTARO_HOLD_RECOGNIZER");
    const char *count = getenv("ZENTARO_COUNT_RECOGNIZER_LOADS");
    while (release && access(release, F_OK) != 0) usleep(20000);
    if (count) {
        const int fd = open(count, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, "load\n", 5);
            close(fd);
        }
    }
    ps_init_fn real = (ps_init_fn)dlsym(RTLD_NEXT, "ps_init");
    return real ? real(config) : NULL;
}
