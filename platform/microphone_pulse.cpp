/*
 * Opens a recording stream on the default source and closes it at once, taking a successful open
 * as the answer.
 */
#include "microphone.h"

#include <pulse/simple.h>

bool microphone_opens(int sampleRate)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = 1;
    int error = 0;
    pa_simple *probe = ::pa_simple_new(NULL, "zentaro", PA_STREAM_RECORD, NULL, "microphone check", &spec,
                                       NULL, NULL, &error);
    if (!probe) return false;
    ::pa_simple_free(probe);
    return true;
}
