/* Test rig: preloaded into zentaro, holds every engine load (ps_init) until
 * the file named by ZENTARO_HOLD_RECOGNIZER exists, so a test decides when
 * a recogniser becomes ready. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

typedef void *(*ps_init_fn)(void *config);

void *ps_init(void *config)
{
    const char *release = getenv("ZENTARO_HOLD_RECOGNIZER");
    while (release && access(release, F_OK) != 0) usleep(20000);
    ps_init_fn real = (ps_init_fn)dlsym(RTLD_NEXT, "ps_init");
    return real ? real(config) : NULL;
}
