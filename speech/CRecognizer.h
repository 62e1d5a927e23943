// The speech recogniser inside a message sender. Its thread loads the
// engine, reads the shared microphone capture and hands each recognised sentence to
// the sender through the shared text.
#pragma once

#include "CMessageText.h"
#include "net/IRunner.h"

#include <atomic>

class CCaptureReader;
struct ps_decoder_s;

class CRecognizer : public IRunner {
public:
    CRecognizer(CallState *state, CMessageText *message);

    // Loads the engine and recognises utterance after utterance until the
    // call stops; reports its own failures, which end the call.
    void run() override;

    // Utterances shorter than this are noise, not speech.
    static constexpr int MIN_UTTERANCE_MS = 800;
    // One microphone read: the end of an utterance is seen at most this
    // long after the detector's silence ran out, and the call's stop too.
    static constexpr int READ_MS = 20;
    // The sound that waits for the engine: on a loaded machine it falls
    // seconds behind and catches up, as with a capture of its own from the
    // sound server, which holds minutes. Two seconds lost the middle of
    // sentences under load.
    static constexpr int32_t MAX_WAITING_MS = 60000;

    // Set once, when the engine first listens: a sentence heard after that
    // does not make the recogniser unready again.
    bool is_listening() const { return m_listening.load(); }

    CMessageText *m_message;
    // Set by connect_check when the call stops: the loop ends.
    bool m_closing = false;

private:
    std::atomic<bool> m_listening{false};

    void recognize(ps_decoder_s *recog, CCaptureReader &microphone);
};

// The engine's events, each with the engine (null when the message sender
// raises one itself) and the recogniser.
// Waiting for an utterance: prompts the speaker while the call runs.
void status_recready(ps_decoder_s *recog, void *recognizer);
// Speech began: erases the prompt.
void status_recstart(ps_decoder_s *recog, void *recognizer);
// An utterance ended: writes its sentence and hands it to the sender.
void output_result(ps_decoder_s *recog, void *recognizer);
// Once per microphone read: ends the recognition when the call stops.
void connect_check(ps_decoder_s *recog, void *recognizer);
