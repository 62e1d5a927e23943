// Bridges a late piece of sound that then comes whole, as a compressed
// stream's packet does (nothing is lost on its connection): the sound goes
// on meanwhile by repeating its last pitch period, and the late piece, when
// it comes, is joined where it goes on from the bridge's end, less than a
// period into it. A voice or a tone passes the bridge without a seam or a
// jump in phase, and the bridge delays what follows by less than its own
// length.
#pragma once

#include <cstdint>
#include <vector>

class CPitchBridge {
public:
    explicit CPitchBridge(int32_t rate);

    // count samples that go on from history (oldest first): its last pitch
    // period repeated, or, where none is found (a consonant, noise), the
    // history backwards, which at least starts where it ended.
    std::vector<int16_t> expand(const std::vector<int16_t> &history, int32_t count) const;
    // piece begins again at a point the history passed (it is the late
    // piece after a bridge): leaves out up to most of its start, so that its
    // next sample is where the history goes on, if a point in that reach is
    // alike. Returns how many were left out.
    int32_t join(const std::vector<int16_t> &history, std::vector<int16_t> &piece, int32_t most) const;

    // The shortest period looked for (a voice as high as 400 Hz), also how
    // much of the history's end is looked for in the late piece.
    static constexpr int32_t HIGHEST_PITCH_HZ = 400;
    // How alike a repeat must be (normalised correlation), and below which
    // peak the history's end is too quiet to look for.
    static constexpr double ALIKE = 0.9;
    static constexpr int32_t QUIET_PEAK = 300;

private:
    const int32_t m_shortest;
};
