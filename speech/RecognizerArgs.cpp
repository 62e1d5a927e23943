#include "RecognizerArgs.h"

#define MODEL_DIR "/usr/share/pocketsphinx/model/en-us"

const char *const RECOGNIZER_ARGV[RECOGNIZER_ARGC] = {
    "zentaro",
    "-hmm", MODEL_DIR "/en-us",
    "-lm", MODEL_DIR "/en-us.lm.bin",
    "-dict", MODEL_DIR "/cmudict-en-us.dict",
    "-logfn", "/dev/null",
    "-vad_threshold", "3.5",
    // Shorter ends cut the quiet release of a last plosive ("help" heard as
    // "eye out" at 0.35 s); the silence frames are part of the utterance.
    "-vad_postspeech", "40",
};
