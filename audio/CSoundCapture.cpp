#include "CSoundCapture.h"

#include "ALErrors.h"
#include "CAudioProcessing.h"
#include "SoundChainFormat.h"
#include "error/Errors.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

struct Shared {
    std::mutex lock;
    std::weak_ptr<CSoundCapture> capture;
};

// Never destroyed: a runner may still let its capture go while the process
// ends.
Shared &shared()
{
    static Shared *instance = new Shared;
    return *instance;
}

// ZENTARO_SOUND_PROCESSING=off passes the microphone's sound on untouched:
// the benchmarks measure what the chain does against a call without it.
bool processing_wanted()
{
    const char *setting = std::getenv("ZENTARO_SOUND_PROCESSING");
    // Unset, or set to anything but exactly "off", leaves the processing on.
    return !setting || std::strcmp(setting, "off") != 0;
}

} // namespace

std::shared_ptr<CSoundCapture> CSoundCapture::acquire()
{
    Shared &s = shared();
    // Held while the device opens, so two callers arriving together cannot each open one.
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<CSoundCapture> capture = s.capture.lock();
    if (!capture) {
        capture.reset(new CSoundCapture);
        s.capture = capture;
    }
    return capture;
}

void CSoundCapture::play_reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs)
{
    // Declared outside the locked block: should this turn out to be the last owner, the destructor
    // joins the capture's thread after the shared lock is free. Until then it keeps the chain
    // alive for the call below.
    std::shared_ptr<CSoundCapture> capture;
    {
        Shared &s = shared();
        std::lock_guard<std::mutex> guard(s.lock);
        capture = s.capture.lock();
    }
    if (capture) capture->m_chain.reference(samples, count, rate, playbackDelayMs);
}

CSoundCapture::CSoundCapture()
    : m_audioCaptureDevice(::alcCaptureOpenDevice(NULL, CHAIN_RATE, AL_FORMAT_MONO16, CAPTURE_BUFFER_SAMPLES))
{
    CHECK(CBoolError, !m_audioCaptureDevice);
    if (processing_wanted()) m_chain.add(std::make_unique<CAudioProcessing>());
    CHECK_ALC_AS("::alcCaptureStart(m_audioCaptureDevice  )", m_audioCaptureDevice,
                 ::alcCaptureStart(m_audioCaptureDevice));
    // Started last, for run() uses the device and the chain at once.
    m_thread = std::thread([this] { run(); });
}

CSoundCapture::~CSoundCapture()
{
    // The thread looks at this flag between passes and between frames, and must have ended before
    // the members it uses go.
    m_stopping = true;
    m_thread.join();
}

std::shared_ptr<CCaptureReader> CSoundCapture::open_reader(int32_t rate, int32_t maxWaitingMs)
{
    auto reader = std::make_shared<CCaptureReader>(rate, maxWaitingMs);
    std::lock_guard<std::mutex> guard(m_readersLock);
    // mark_lost() sets the flag and tells the readers under this same lock, so a new reader is
    // either in the list by then or told here; none waits for a microphone that has gone.
    if (m_lost) reader->mark_lost();
    m_readers.push_back(reader);
    return reader;
}

void CSoundCapture::run()
{
    std::vector<int16_t> audioData(CHAIN_FRAME_SAMPLES);
    try {
        while (!m_stopping && pass(audioData))
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    } catch (const IError &error) {
        REPORT_ERROR(error);
    }
    // The readers see the end of the microphone and report it themselves.
    mark_lost();
}

bool CSoundCapture::pass(std::vector<int16_t> &audioData)
{
    ALCint sampleNum = 0;
    CHECK_ALC(m_audioCaptureDevice, ::alcGetIntegerv(m_audioCaptureDevice, ALC_CAPTURE_SAMPLES, 1, &sampleNum));
    if (sampleNum < CHAIN_FRAME_SAMPLES && ::alcIsExtensionPresent(m_audioCaptureDevice, "ALC_EXT_disconnect")) {
        // A device short of a frame that has lost its sound server never
        // fills again.
        ALCint captureConnected = ALC_TRUE;
        CHECK_ALC(m_audioCaptureDevice, ::alcGetIntegerv(m_audioCaptureDevice, ALC_CONNECTED, 1, &captureConnected));
        if (captureConnected == ALC_FALSE) return false;
    }
    const int deviceLatencyMs = device_latency_ms();
    int32_t taken = 0;
    for (; sampleNum >= CHAIN_FRAME_SAMPLES && !m_stopping; sampleNum -= CHAIN_FRAME_SAMPLES) {
        CHECK_ALC(m_audioCaptureDevice, ::alcCaptureSamples(m_audioCaptureDevice, audioData.data(), CHAIN_FRAME_SAMPLES));
        // The frame is as old as the sound after it, and the device's latency.
        m_chain.process(audioData.data(), sampleNum * 1000 / CHAIN_RATE + deviceLatencyMs);
        deliver(audioData.data());
        taken += CHAIN_FRAME_SAMPLES;
    }
    // Less than a frame is left: a part of it that stays behind every pass
    // is discarded, once. A pass cut short by stopping may leave more; the
    // discard goes through the frame buffer, so it is never more than that.
    const int32_t discard = std::min(m_remainder.after_pass(taken, sampleNum), CHAIN_FRAME_SAMPLES);
    if (discard > 0)
        CHECK_ALC(m_audioCaptureDevice, ::alcCaptureSamples(m_audioCaptureDevice, audioData.data(), discard));
    return true;
}

int CSoundCapture::device_latency_ms()
{
    if (!::alcIsExtensionPresent(m_audioCaptureDevice, "ALC_SOFT_device_clock")) return 0;
    static const auto getInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(::alcGetProcAddress(m_audioCaptureDevice, "alcGetInteger64vSOFT"));
    ALCint64SOFT latencyNs = 0;
    if (getInteger64) getInteger64(m_audioCaptureDevice, ALC_DEVICE_LATENCY_SOFT, 1, &latencyNs);
    // A failed query only leaves the latency unknown.
    ::alcGetError(m_audioCaptureDevice);
    // Nanoseconds to whole milliseconds, rounded down: 21700000 gives 21.
    return static_cast<int>(latencyNs / 1000000);
}

void CSoundCapture::deliver(const int16_t *frame)
{
    std::lock_guard<std::mutex> guard(m_readersLock);
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        // The list holds readers weakly, so one is closed simply by letting it go, and its entry
        // is erased at the next frame. The locked pointer keeps a living one in place during
        // push().
        if (std::shared_ptr<CCaptureReader> reader = it->lock()) {
            reader->push(frame, CHAIN_FRAME_SAMPLES);
            ++it;
        } else {
            it = m_readers.erase(it);
        }
    }
}

void CSoundCapture::mark_lost()
{
    std::lock_guard<std::mutex> guard(m_readersLock);
    m_lost = true;
    for (auto &weak : m_readers)
        if (std::shared_ptr<CCaptureReader> reader = weak.lock()) reader->mark_lost();
}
