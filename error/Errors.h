// The concrete error classes. Each reads its code right after the checked
// call, in its constructor, before anything else can change it.
#pragma once

#include "IError.h"

// A condition with no error code to report.
class CBoolError : public IError {
public:
    CBoolError(const std::string &text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
};

// A platform call that returned false; carries the system's last error.
class CBOOLError : public IError {
public:
    CBOOLError(const std::string &text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    uint32_t m_code;
};

// A condition on a platform result; carries the system's last error.
class CBoolExError : public IError {
public:
    CBoolExError(const std::string &text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    uint32_t m_code;
};

// A condition on a socket result; carries the last socket error.
class CWSAError : public IError {
public:
    CWSAError(const std::string &text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    int32_t m_code;
};

// Writes " 0x", the code as 8 upper-case hex digits, then the system's text.
void print_system_code(uint32_t code);
