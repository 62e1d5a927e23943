#include "CSonicTimeScale.h"

#include "error/Errors.h"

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
}

int32_t CSonicTimeScale::read(int16_t *samples, int32_t max)
{
    return ::sonicReadShortFromStream(m_stream.get(), samples, max);
}

int32_t CSonicTimeScale::available() const
{
    return ::sonicSamplesAvailable(m_stream.get());
}

void CSonicTimeScale::drain()
{
    // At speed 1 the next write passes on everything held; flushing would
    // pad it with silence of the stretcher's own.
    set_speed(1.0f);
    int16_t none = 0;
    write(&none, 0);
}
