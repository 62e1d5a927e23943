// How long until sound queued on an OpenAL source is heard: the sound
// queued before it that has not played yet, plus the device's own latency
// (AL_SOFT_source_latency; none where the extension is missing).
#pragma once

#include <AL/al.h>

#include <cstdint>

// waitingSamples: the samples queued on the source ahead of the new sound,
// at rate, counted from the start of the queue.
int playback_delay_ms(ALuint source, int32_t waitingSamples, int32_t rate);
