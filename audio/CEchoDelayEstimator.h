// How late the echo of the played sound comes at the microphone, found by
// cross-correlating the two: the lateness at which the captured sound is
// most like the played sound, kept when the same one wins a few times in a
// row by a clear margin. Both are taken at 4 kHz (speech's echo is mostly
// below 2 kHz) and flattened so that the peak is sharp; the correlation
// runs over about the last two seconds, each captured frame weighing alike
// however loud, so that an echo found between a loud talker's words counts.
#pragma once

#include <cstdint>
#include <vector>

class CEchoDelayEstimator {
public:
    // Latenesses searched: 0 to MAX_LATENESS_MS.
    explicit CEchoDelayEstimator(int maxLatenessMs = MAX_LATENESS_MS);

    // One captured frame and the played sound at the same sample times
    // (lateness 0), both CHAIN_FRAME_SAMPLES at the chain's rate.
    void add(const int16_t *captured, const int16_t *played);
    // The echo's lateness in samples at the chain's rate, once found.
    bool lateness(int32_t &samples) const;
    // The played sound may have moved against the captured: measures anew,
    // keeping the lateness found until another wins.
    void restart();

    static constexpr int MAX_LATENESS_MS = 600;
    // The chain's rate over the estimator's.
    static constexpr int32_t DECIMATION = 12;
    // The winner must be this much above the best lateness away from it.
    static constexpr double MARGIN = 2.0;
    // And its correlation at least this.
    static constexpr double LEAST_CORRELATION = 0.2;
    // Checked every CHECK_FRAMES frames; WINS_TO_KEEP clear wins in a row
    // keep it.
    static constexpr int CHECK_FRAMES = 10;
    static constexpr int WINS_TO_KEEP = 3;

private:
    int32_t m_lags;
    // The decimated, flattened played sound, newest last: m_lags samples
    // behind the current frame, then the frame itself.
    std::vector<float> m_played;
    std::vector<double> m_correlation;  // per lateness, decimated samples
    double m_capturedEnergy = 0.0, m_playedEnergy = 0.0;
    float m_lastCaptured = 0.0f, m_lastPlayed = 0.0f;  // for the flattening
    int m_frames = 0;
    int32_t m_candidate = -1;
    int m_wins = 0;
    int32_t m_found = -1;
    void check();
};
