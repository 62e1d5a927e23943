#include "CRecognizer.h"

#include "RecognizerArgs.h"
#include "RecognizerModel.h"
#include "Sentence.h"
#include "SphinxHandles.h"
#include "console/Console.h"
#include "error/Errors.h"
#include "platform/microphone.h"

#include <cstdio>
#include <iostream>

namespace {

constexpr int32 READ_SAMPLES = RECOGNIZER_SAMPLE_RATE / 1000 * CRecognizer::READ_MS;

// The audio input returns from a read even when its sound server is gone,
// leaving the rest of the buffer as it was: a buffer whose end still holds
// this pattern (full scale at half the sample rate, which no microphone
// delivers) means the microphone is lost.
constexpr int16 UNTOUCHED[2] = {32767, -32768};
constexpr int32 UNTOUCHED_TAIL = 16;

void mark_untouched(int16 *buf)
{
    for (int32 i = 0; i < READ_SAMPLES; ++i) buf[i] = UNTOUCHED[i % 2];
}

bool microphone_lost(const int16 *buf, int32 got)
{
    if (got < UNTOUCHED_TAIL) return false;
    for (int32 i = got - UNTOUCHED_TAIL; i < got; ++i)
        if (buf[i] != UNTOUCHED[i % 2]) return false;
    return true;
}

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
    MicrophonePtr ad;
    try {
        // The process's one engine, loaded before the call as a rule.
        const RecognizerModel::Lease model = RecognizerModel::lease();
        ps_decoder_t *const recog = model.decoder();
        CHECK(CBoolError, !recog);
        // The audio input prints its own failure to open: it is asked to
        // open only a microphone that opens, so that the report below is
        // the one trace the user sees (and the console is not held while
        // the sound server answers).
        if (microphone_opens(RECOGNIZER_SAMPLE_RATE)) ad.reset(::ad_open_dev(NULL, RECOGNIZER_SAMPLE_RATE));
        CHECK(CBoolError, !ad);
        CHECK(CBoolError, ::ad_start_rec(ad.get()) < 0);
        recognize(recog, ad.get());
        CHECK(CBoolError, ::ad_stop_rec(ad.get()) < 0);
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
}

void CRecognizer::recognize(ps_decoder_t *recog, ad_rec_t *ad)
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
        int32 got;
        mark_untouched(buf);
        CHECK(CBoolError, (got = ::ad_read(ad, buf, READ_SAMPLES)) < 0);
        CHECK(CBoolError, microphone_lost(buf, got));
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
