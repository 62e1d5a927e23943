#include "CRecognizer.h"

#include "RecognizerArgs.h"
#include "RecognizerModel.h"
#include "Sentence.h"
#include "SphinxHandles.h"
#include "console/Console.h"
#include "error/Errors.h"
#include "audio/CSoundCapture.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

constexpr int32 READ_SAMPLES = RECOGNIZER_SAMPLE_RATE / 1000 * CRecognizer::READ_MS;
// The longest wait for one read: the stop check stays quick.
constexpr std::chrono::milliseconds READ_TIMEOUT{100};

CRecognizer &recognizer_of(void *recognizer) { return *static_cast<CRecognizer *>(recognizer); }

// The length of the utterance the decoder has just ended, as the span it
// took for speech (with the detector's lead-in and trailing silence).
long utterance_ms(ps_decoder_t *recog)
{
    const long framesPerSecond = ::cmd_ln_int_r(::ps_get_config(recog), "-frate");
    return framesPerSecond > 0 ? ::ps_get_n_frames(recog) * 1000L / framesPerSecond : 0;
}

} // namespace

CRecognizer::CRecognizer(CallState *state, CMessageText *message) : IRunner(state), m_message(message) {}

void CRecognizer::run()
{
    m_closing = false;
    try {
        // The process's one engine, loaded before the call as a rule.
        const RecognizerModel::Lease model = RecognizerModel::lease();
        ps_decoder_t *const recog = model.decoder();
        CHECK(CBoolError, !recog);
        // The microphone as the audio sender hears it too, with the sound
        // this side plays taken out.
        const std::shared_ptr<CSoundCapture> capture = CSoundCapture::acquire();
        recognize(recog, *capture->open_reader(RECOGNIZER_SAMPLE_RATE, MAX_WAITING_MS));
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
}

void CRecognizer::recognize(ps_decoder_t *recog, CCaptureReader &microphone)
{
    int16 buf[READ_SAMPLES];
    // The engine outlives calls: one that failed mid-utterance left it in
    // one. Ending none only writes to the engine's log.
    ::ps_end_utt(recog);
    CHECK(CBoolError, ::ps_start_utt(recog) < 0);
    // From here on the recogniser counts as ready.
    m_message->clear();
    m_listening = true;
    status_recready(recog, this);
    bool inSpeech = false;
    while (!m_closing) {
        const int32 got = microphone.read_wait(buf, READ_SAMPLES, READ_TIMEOUT);
        CHECK(CBoolError, got == 0 && !microphone.connected());
        connect_check(recog, this);
        CHECK(CBoolError, ::ps_process_raw(recog, buf, got, FALSE, FALSE) < 0);
        const bool speaking = ::ps_get_in_speech(recog);
        if (speaking && !inSpeech) status_recstart(recog, this);
        if (!speaking && inSpeech) {
            CHECK(CBoolError, ::ps_end_utt(recog) < 0);
            if (utterance_ms(recog) >= MIN_UTTERANCE_MS) output_result(recog, this);
            CHECK(CBoolError, ::ps_start_utt(recog) < 0);
            status_recready(recog, this);
        }
        inSpeech = speaking;
    }
    CHECK(CBoolError, ::ps_end_utt(recog) < 0);
}

void status_recready(ps_decoder_t *, void *recognizer)
{
    if (*recognizer_of(recognizer).m_state != CALL_RUNNING) return;
    ConsoleGuard lock(console_lock());
    std::cerr << "<< Please Speak >>" << std::flush;
}

void status_recstart(ps_decoder_t *, void *)
{
    ConsoleGuard lock(console_lock());
    std::cerr << CLEAR_LINE_20 << std::flush;
}

void output_result(ps_decoder_t *recog, void *recognizer)
{
    int32 score = 0;
    const std::string sentence = sentence_from_hypothesis(::ps_get_hyp(recog, &score));
    // An empty hypothesis was noise.
    if (sentence.empty()) return;
    {
        ConsoleGuard lock(console_lock());
        std::cout << CLEAR_LINE_30 << "<== : " << sentence << std::endl;
    }
    recognizer_of(recognizer).m_message->replace(sentence);
}

void connect_check(ps_decoder_t *, void *recognizer)
{
    CRecognizer &self = recognizer_of(recognizer);
    if (*self.m_state != CALL_STOPPING) return;
    {
        ConsoleGuard lock(console_lock());
        std::cout << std::endl;
    }
    self.m_closing = true;
}
