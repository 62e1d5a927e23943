// A condition on a TLS library result; carries the library's error for it
// (why a handshake was refused, why a record failed its check).
#pragma once

#include "error/IError.h"

class CTlsError : public IError {
public:
    CTlsError(const char *text, bool failed, const char *file, int32_t line);
    void print_detail() const override;
    unsigned long m_code;

private:
    CTlsError(unsigned long code, const char *text, bool failed, const char *file, int32_t line);
};
