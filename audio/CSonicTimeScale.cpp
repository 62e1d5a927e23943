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
    // What comes out at a speed stood for that much more, or less, of what
    // went in; at speed 1 everything written comes out.
    m_held = std::max(m_held - got * static_cast<double>(::sonicGetSpeed(m_stream.get())), 0.0);
    return got;
}

int32_t CSonicTimeScale::available() const
{
    return ::sonicSamplesAvailable(m_stream.get());
}
