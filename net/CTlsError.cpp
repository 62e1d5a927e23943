#include "CTlsError.h"

#include <openssl/err.h>

#include <iomanip>
#include <iostream>

namespace {
// The library's queue holds the first error and the ones it caused; the
// first says why. The queue is emptied so the next check starts clean.
unsigned long take_error()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code;
}
} // namespace

CTlsError::CTlsError(const char *text, bool failed, const char *file, int32_t line)
    : CTlsError(failed ? take_error() : 0, text, failed, file, line)
{
}

CTlsError::CTlsError(unsigned long code, const char *text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(code)
{
}

void CTlsError::print_detail() const
{
    std::cerr << " 0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << m_code << std::dec
              << std::nouppercase << std::setfill(' ');
    const char *reason = m_code ? ERR_reason_error_string(m_code) : nullptr;
    if (reason)
        std::cerr << " " << reason << std::endl;
    else
        std::cerr << std::endl;
}
