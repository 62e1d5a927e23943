// The concrete error classes. Those with a system code read it first thing
// in their constructor, right after the checked condition was evaluated and
// before anything else (such as building the texts) can change it.
#pragma once

#include "IError.h"

// A condition with no error code to report.
class CBoolError : public IError {
public:
    CBoolError(const char *text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
};

// A platform call that returned false; carries the system's last error.
class CBOOLError : public IError {
public:
    CBOOLError(const char *text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    uint32_t m_code;

private:
    CBOOLError(uint32_t code, const char *text, bool failed, const char *file, int32_t line);
};

// A condition on a platform result; carries the system's last error.
class CBoolExError : public IError {
public:
    CBoolExError(const char *text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    uint32_t m_code;

private:
    CBoolExError(uint32_t code, const char *text, bool failed, const char *file, int32_t line);
};

// A condition on a socket result; carries the last socket error.
class CWSAError : public IError {
public:
    CWSAError(const char *text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    int32_t m_code;

private:
    CWSAError(int32_t code, const char *text, bool failed, const char *file, int32_t line);
};

// Writes " 0x", the code as 8 upper-case hex digits, then the system's text
// for it (or only a line end when the system has none).
void print_system_code(uint32_t code);
