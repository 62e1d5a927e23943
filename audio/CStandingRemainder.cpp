#include "CStandingRemainder.h"

#include <algorithm>
#include <limits>

int32_t CStandingRemainder::after_pass(int32_t taken, int32_t remainder)
{
    m_taken += taken;
    m_smallest = std::min(m_smallest, remainder);
    if (m_taken < m_rate * WINDOW_MS / 1000) return 0;
    const int32_t standing = m_smallest;
    m_taken = 0;
    m_smallest = std::numeric_limits<int32_t>::max();
    // The smallest is at most this pass's remainder, so all of it is still there.
    return standing >= m_rate * LEAST_MS / 1000 ? standing : 0;
}
