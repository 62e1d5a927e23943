/*
 * Measures elapsed time from two stored clock readings: finish() counts from m_start, check() from
 * m_last, which it then advances, and restart() sets both anew.
 */
#include "CStopWatch.h"

#include "error/Errors.h"
#include "platform/clock.h"

CStopWatch::CStopWatch()
{
    m_start = m_last = elapsed_clock();
    CHECK(CBoolError, m_start == -1);
}

double CStopWatch::milliseconds(int32_t from, int32_t to)
{
    // The difference in signed 32-bit arithmetic, as the tick count wraps.
    const auto ticks = static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
    // A wrap from 2147483647 to -2147483648 counts as 1 tick; the floating-point factor keeps
    // fractions of a millisecond.
    return ticks * 1000.0 / CLOCK_TICKS_PER_SEC;
}

double CStopWatch::finish() const
{
    const int32_t finish = elapsed_clock();
    CHECK(CBoolError, finish == -1);
    return milliseconds(m_start, finish);
}

double CStopWatch::check()
{
    const int32_t check = elapsed_clock();
    CHECK(CBoolError, check == -1);
    const double result = milliseconds(m_last, check);
    m_last = check;
    return result;
}

void CStopWatch::restart() { m_start = m_last = elapsed_clock(); }
