// Sound the capture leaves in the device after taking whole frames waits
// there for the next pass. When the device hands sound over in pieces of
// whole frames (20 ms at a time, say) and its first piece was not, what is
// left after the first pass is left after every one, and every frame goes
// out that much later: up to a frame of delay that nothing else needs.
// This tells the capture to discard such a remainder once it has stood for
// a second; a remainder that changes from pass to pass, of pieces that are
// not whole frames, falls to a little at some pass and is kept.
#pragma once

#include <cstdint>
#include <limits>

class CStandingRemainder {
public:
    explicit CStandingRemainder(int32_t rate) : m_rate(rate) {}

    // A pass took taken samples and left remainder behind. Returns how many
    // of the remainder to discard now (0 mostly).
    int32_t after_pass(int32_t taken, int32_t remainder);

    // How long a remainder must stand, and the least that is worth a cut.
    static constexpr int32_t WINDOW_MS = 1000;
    static constexpr int32_t LEAST_MS = 2;

private:
    const int32_t m_rate;
    int32_t m_taken = 0;  // since the window began
    int32_t m_smallest = std::numeric_limits<int32_t>::max();
};
