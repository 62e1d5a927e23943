// The sound library's mixer period. OpenAL Soft takes it from its
// configuration files only (the refresh a context asks for is ignored), and
// its default of 1024 samples, three periods queued at the sound server,
// delays every sound played by about 70 ms.
#pragma once

// Call once, early in main, before any audio library is used. Unless the
// user chose a period (ALSOFT_CONF is set, or a configuration file OpenAL
// Soft reads sets period_size or periods), points ALSOFT_CONF at an
// in-memory configuration that sets only period_size to samples and periods
// to count (how many periods the sound server holds), and with realtime a
// real-time priority for the library's mixer thread (rt-prio), which keeps
// so few periods fed on a busy machine. True when it did.
bool choose_audio_period(int samples, int count, bool realtime = false);
