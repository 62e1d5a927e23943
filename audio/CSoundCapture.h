// The one capture of the default microphone, shared by everything in the
// process that listens: the audio sender and the recogniser each open a
// reader at the rate they want. Its thread takes the microphone's sound in
// 10 ms frames, passes each through the sound chain (echo cancelling,
// high-pass) and hands it to every reader. The sound this side
// plays reaches the chain as its reference through play_reference().
//
// It lives while anyone holds it: opened by the first acquire() of a call,
// closed when the last holder lets it go.
#pragma once

#include "ALHandles.h"
#include "CCaptureReader.h"
#include "CSoundChain.h"
#include "CStandingRemainder.h"
#include "SoundChainFormat.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CSoundCapture {
public:
    // The process's capture, opened and started now unless it runs already.
    // Fails with the device's check when the microphone does not open.
    static std::shared_ptr<CSoundCapture> acquire();
    // Sound queued to play (16-bit mono at rate), and how long until it is
    // heard; nothing when no capture runs.
    static void play_reference(const int16_t *samples, int32_t count, int32_t rate, int playbackDelayMs);

    ~CSoundCapture();
    CSoundCapture(const CSoundCapture &) = delete;
    CSoundCapture &operator=(const CSoundCapture &) = delete;

    // A reader that gets the sound captured from now on, at rate, keeping
    // at most maxWaitingMs of it untaken; it stops getting it when the last
    // copy of the pointer is let go.
    std::shared_ptr<CCaptureReader> open_reader(int32_t rate, int32_t maxWaitingMs);

    // The device buffer: two seconds, so a slow pass loses nothing.
    static constexpr int32_t CAPTURE_BUFFER_SAMPLES = 2 * 48000;
    // The thread's sleep between looks at the device: a frame waits at most
    // this long beyond its 10 ms.
    static constexpr int POLL_MS = 5;

private:
    CSoundCapture();
    void run();
    // Takes and passes on the whole frames waiting; false once the device
    // has lost its sound server.
    bool pass(std::vector<int16_t> &audioData);
    void deliver(const int16_t *frame);
    // The device's own capture latency, where OpenAL Soft tells it.
    int device_latency_ms();
    void mark_lost();

    CaptureDevice m_audioCaptureDevice;
    CSoundChain m_chain;
    CStandingRemainder m_remainder{CHAIN_RATE};
    std::mutex m_readersLock;  // guards the two below
    std::vector<std::weak_ptr<CCaptureReader>> m_readers;
    bool m_lost = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;  // last: started when everything above is made
};
