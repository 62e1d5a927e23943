// The engine's fixed configuration, parsed by its own option parser.
#pragma once

constexpr int RECOGNIZER_ARGC = 13;
// Debian's US English model by absolute path, the engine's own log off, a
// speech detector threshold that ignores noise and clicks, and an utterance
// that ends after 0.4 s of silence (the engine's default is 0.5 s).
extern const char *const RECOGNIZER_ARGV[RECOGNIZER_ARGC];

// The rate the model was trained at; the microphone is read at it.
constexpr int RECOGNIZER_SAMPLE_RATE = 16000;
