#include "audio_logs.h"

#include <alsa/asoundlib.h>
#include <cstdlib>

namespace {

void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

} // namespace

void silence_audio_logs()
{
    // OpenAL Soft reads its log level once, when first used; 0 logs nothing.
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    // alsa-lib is shared with OpenAL Soft's ALSA backend, so its error
    // handler is the one that backend's failures go through.
    ::snd_lib_error_set_handler(ignore_alsa_error);
}
