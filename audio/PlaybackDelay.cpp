/*
 * Works out the wait from the queue's length, the position already played and the device's
 * latency.
 */
#include "PlaybackDelay.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

int playback_delay_ms(ALuint source, int32_t waitingSamples, int32_t rate)
{
    double offsetLatency[2] = {0.0, 0.0};
    if (::alIsExtensionPresent("AL_SOFT_source_latency")) {
        ::alGetSourcedvSOFT(source, AL_SEC_OFFSET_LATENCY_SOFT, offsetLatency);
        // A failed query only leaves the delay unknown.
        ::alGetError();
    }
    // 4800 samples at 48000 Hz, 0.04 s of them played and 0.02 s latency give 80 ms.
    const double seconds = static_cast<double>(waitingSamples) / rate - offsetLatency[0] + offsetLatency[1];
    return seconds > 0 ? static_cast<int>(seconds * 1000.0 + 0.5) : 0;
}
