#include "CSonicTimeScale.h"

#include "error/Errors.h"

#include <algorithm>

CSonicTimeScale::CSonicTimeScale(int32_t sampleRate) : m_stream(::sonicCreateStream(sampleRate, 1))
{
    CHECK(CBoolError, !m_stream);
}

void CSonicTimeScale::set_speed(float speed)
{
    if (::sonicGetSpeed(m_stream.get()) != speed) ::sonicSetSpeed(m_stream.get(), speed);
}

void CSonicTimeScale::write(const int16_t *samples, int32_t count)
{
    // libsonic takes a non-const pointer but only reads from it.
    CHECK(CBoolError, !::sonicWriteShortToStream(m_stream.get(), const_cast<int16_t *>(samples), count));
    m_held += count;
}

int32_t CSonicTimeScale::read(int16_t *samples, int32_t max)
{
    const int got = ::sonicReadShortFromStream(m_stream.get(), samples, max);
    const double speed = ::sonicGetSpeed(m_stream.get());
    // At speed 1 everything written comes out at once: once it has all been
    // read, nothing is held. While it stretches, what comes out stood for
    // that much more, or less, of what went in: only about, as the stream
    // drops or repeats whole pitch periods, and a speed that changes between
    // two of them leaves an error. Such errors would add up over a call, so the
    // exact zero at speed 1 ends each.
    if (speed == 1.0 && ::sonicSamplesAvailable(m_stream.get()) == 0)
        m_held = 0;
    else
        m_held = std::max(m_held - got * speed, 0.0);
    return got;
}

int32_t CSonicTimeScale::available() const
{
    return ::sonicSamplesAvailable(m_stream.get());
}
