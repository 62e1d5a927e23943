// The engine's fixed configuration, parsed by its own option parser.
#pragma once

constexpr int RECOGNIZER_ARGC = 11;
// Debian's US English model by absolute path, the engine's own log off, and
// a speech detector threshold that ignores noise and clicks.
extern const char *const RECOGNIZER_ARGV[RECOGNIZER_ARGC];

// The rate the model was trained at; the microphone is read at it.
constexpr int RECOGNIZER_SAMPLE_RATE = 16000;
