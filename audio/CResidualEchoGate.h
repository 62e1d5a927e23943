// What the echo canceller leaves of the peer's sound while this side is
// silent is quiet but not gone, and the recogniser takes it for speech; now
// and then, while it learns the room, the canceller lets the echo through
// nearly whole. The gate mutes the frames that hold only echo, judged by
// their level before cancelling against the echo expected at this
// microphone: the reference's level as many frames back as the echo comes
// late, plus how loud this room returns it. Both are learnt from frames the
// canceller took nearly whole. A frame louder than that holds this side's
// own sound (double talk) and passes as the canceller left it. While the
// canceller is seen taking the echo, a quieter frame passes too, unless the
// canceller took nearly all of it: this side's speech under the peer's.
// Until the echo is learnt, a frame the canceller took most of counts as
// echo.
#pragma once

#include <array>
#include <cstdint>

class CResidualEchoGate {
public:
    // The peer's sound about to be played.
    void reference(const int16_t *frame, int32_t count);
    // A frame as captured and as the canceller left it; the latter is
    // muted in place when it was echo.
    void process(const int16_t *captured, int16_t *left, int32_t count);
    // The canceller starts afresh: it is not trusted until it has shown it
    // takes the echo.
    void canceller_restarted() { m_framesSinceCancelled = TRUST_FRAMES; }

    // Until the echo is learnt: below this share of its energy left by the
    // canceller, a frame was echo (-15 dB); at or above OPEN_DB (-6 dB) it
    // may hold this side's own sound. In between, the gate keeps its state.
    static constexpr double CLOSE_DB = -15.0;
    static constexpr double OPEN_DB = -6.0;
    // A frame the canceller took this much of (-25 dB) was echo alone: the
    // echo's lateness and loudness are learnt from such frames.
    static constexpr double PURE_ECHO_DB = -25.0;
    // How much louder than the expected echo a frame must be to be more; up
    // to that, only if the canceller left at least KEPT_DB of it (-12 dB).
    static constexpr double ABOVE_ECHO_DB = 3.0;
    static constexpr double KEPT_DB = -12.0;
    // What is left of an echo frame: nothing, for a recogniser hears even
    // echo 60 dB down as speech when the room is otherwise silent.
    static constexpr float CLOSED_GAIN = 0.0f;
    // Mean square level a frame needs to count: 60 dB below full scale.
    static constexpr double QUIET_DB = 30.0;
    // The echo comes at most this many captured frames after its reference
    // was handed over (the playback queue, the room): 500 ms.
    static constexpr int ECHO_FRAMES = 50;
    // The canceller is trusted while it took nearly all (PURE_ECHO_DB) of a
    // loud frame in the last TRUST_FRAMES (half a minute: in a long talk
    // over each other it may show none for a while): what it leaves of a
    // frame is then this side's own sound, even below the echo's level
    // (double talk), unless it took at least KEPT_DB of it.
    static constexpr int TRUST_FRAMES = 3000;

private:
    // The loudest reference handed over in each of the last ECHO_FRAMES
    // captured frames, in dB; m_history[m_now] is the current one.
    std::array<double, ECHO_FRAMES> m_history = {};
    int m_now = 0;
    double reference_db(int framesBack) const;
    int m_framesSincePeerSound = ECHO_FRAMES;
    // For every lateness: the microphone's level over the reference's in
    // frames of echo alone, its running mean and mean square. The lateness
    // whose level differences vary least is the echo's.
    struct Lateness {
        double meanDb = 0.0;
        double meanSquareDb = 0.0;
        int frames = 0;
    };
    std::array<Lateness, ECHO_FRAMES> m_lateness;
    void learn_echo(double capturedDb);
    // The expected echo's level, or none while too few echo frames were seen.
    bool expected_echo_db(double &levelDb) const;

    int m_framesSinceCancelled = TRUST_FRAMES;
    bool m_closed = false;
    float m_gain = 1.0f;  // at the end of the last frame
};
