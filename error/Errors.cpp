/*
 * Supplies the class-specific end of an error report. A system code is captured when the error is
 * constructed and only turned into text when print_detail runs, so calls made between the throw
 * and the report cannot change what is printed. The classes differ in where the code comes from,
 * errno or the socket error, and share one formatter.
 */
#include "Errors.h"

#include "platform/socket.h"
#include "platform/system_error.h"

#include <cerrno>
#include <iomanip>
#include <iostream>

void print_system_code(uint32_t code)
{
    // setw covers only the next item, but hex, uppercase and the fill stay set on cerr, so they
    // are put back after the code. A code of 5 prints as 0x00000005.
    std::cerr << " 0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
              << code << std::dec << std::nouppercase << std::setfill(' ');
    const std::string text = system_error_text(static_cast<int32_t>(code));
    if (text.empty())
        std::cerr << std::endl;
    else
        std::cerr << " " << text << std::flush;
}

CBoolError::CBoolError(const char *text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line)
{
}

// With no code to show, this just ends the line that report_error left open.
void CBoolError::print_detail() const { std::cerr << std::endl; }

// The public constructors read the code as the argument of a delegation, so
// it is taken before the base builds its strings.
CBOOLError::CBOOLError(const char *text, bool failed, const char *file, int32_t line)
    : CBOOLError(static_cast<uint32_t>(errno), text, failed, file, line)
{
}

CBOOLError::CBOOLError(uint32_t code, const char *text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(code)
{
}

void CBOOLError::print_detail() const { print_system_code(m_code); }

CBoolExError::CBoolExError(const char *text, bool failed, const char *file, int32_t line)
    : CBoolExError(static_cast<uint32_t>(errno), text, failed, file, line)
{
}

CBoolExError::CBoolExError(uint32_t code, const char *text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(code)
{
}

void CBoolExError::print_detail() const { print_system_code(m_code); }

CWSAError::CWSAError(const char *text, bool failed, const char *file, int32_t line)
    : CWSAError(WSAGetLastError(), text, failed, file, line)
{
}

CWSAError::CWSAError(int32_t code, const char *text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(code)
{
}

// The cast keeps the bits of a negative code: -1 prints as 0xFFFFFFFF.
void CWSAError::print_detail() const { print_system_code(static_cast<uint32_t>(m_code)); }
