// Errors read from OpenAL's own error state after a call.
#pragma once

#include "error/IError.h"

#include <AL/al.h>
#include <AL/alc.h>

class CALError : public IError {
public:
    // Reads alGetError(); failed when it is not AL_NO_ERROR.
    CALError(const std::string &text, const char *file, int32_t line);
    void print_detail() const override;
    int32_t m_code;
};

class CALCError : public IError {
public:
    // Reads alcGetError(device); failed when it is not ALC_NO_ERROR.
    CALCError(const std::string &text, ALCdevice *device, const char *file, int32_t line);
    void print_detail() const override;
    ALCdevice *m_device;
    int32_t m_code;
};

const char *al_error_name(int32_t code);
const char *alc_error_name(int32_t code);

// Runs an OpenAL call, then throws a CALError carrying its text when
// OpenAL's error state is set.
#define CHECK_AL(call) CHECK_AL_AS(#call, call)
#define CHECK_AL_AS(text, call)                                                \
    do {                                                                       \
        call;                                                                  \
        CALError check_error_(text, __FILE__, __LINE__);                       \
        if (check_error_.m_failed) throw check_error_;                         \
    } while (0)

// The same for a call on one device, reading alcGetError(device).
#define CHECK_ALC(device, call) CHECK_ALC_AS(#call, device, call)
#define CHECK_ALC_AS(text, device, call)                                       \
    do {                                                                       \
        call;                                                                  \
        CALCError check_error_(text, device, __FILE__, __LINE__);              \
        if (check_error_.m_failed) throw check_error_;                         \
    } while (0)
