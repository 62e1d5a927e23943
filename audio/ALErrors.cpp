/*
 * Turns OpenAL's pending error state into exceptions. A constructor fetches the code and sets
 * m_failed, which the checking macros test before throwing; print_detail later prints the stored
 * code's symbolic name and the library's text.
 */
#include "ALErrors.h"

#include <iostream>

const char *al_error_name(int32_t code)
{
    switch (code) {
    case AL_NO_ERROR: return "AL_NO_ERROR";
    case AL_INVALID_NAME: return "AL_INVALID_NAME";
    case AL_INVALID_ENUM: return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE: return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION: return "AL_INVALID_OPERATION";
    case AL_OUT_OF_MEMORY: return "AL_OUT_OF_MEMORY";
    // An unknown code gets "NONE"; a clear state has its own name above.
    default: return "NONE";
    }
}

const char *alc_error_name(int32_t code)
{
    switch (code) {
    case ALC_NO_ERROR: return "ALC_NO_ERROR";
    case ALC_INVALID_DEVICE: return "ALC_INVALID_DEVICE";
    case ALC_INVALID_CONTEXT: return "ALC_INVALID_CONTEXT";
    case ALC_INVALID_ENUM: return "ALC_INVALID_ENUM";
    case ALC_INVALID_VALUE: return "ALC_INVALID_VALUE";
    case ALC_OUT_OF_MEMORY: return "ALC_OUT_OF_MEMORY";
    default: return "NONE";
    }
}

// alGetError also clears the state it returns, so the code is kept in m_code and a second read
// would not find it.
CALError::CALError(const std::string &text, const char *file, int32_t line)
    : IError(text, false, file, line), m_code(alGetError())
{
    // The base is built with false because the code is fetched only after it.
    m_failed = m_code != AL_NO_ERROR;
}

void CALError::print_detail() const
{
    const ALchar *text = alGetString(m_code);
    // The text may be null, which must not be streamed as a C string.
    std::cerr << " " << al_error_name(m_code) << ": " << (text ? text : "") << std::endl;
}

CALCError::CALCError(const std::string &text, ALCdevice *device, const char *file, int32_t line)
    : IError(text, false, file, line), m_device(device), m_code(alcGetError(device))
{
    m_failed = m_code != ALC_NO_ERROR;
}

void CALCError::print_detail() const
{
    const ALCchar *text = alcGetString(m_device, m_code);
    std::cerr << " " << alc_error_name(m_code) << ": " << (text ? text : "") << std::endl;
}
