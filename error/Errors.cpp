#include "Errors.h"

#include "platform/socket.h"
#include "platform/system_error.h"

#include <cerrno>
#include <iomanip>
#include <iostream>

void print_system_code(uint32_t code)
{
    std::cerr << " 0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
              << code << std::dec << std::nouppercase << std::setfill(' ');
    const std::string text = system_error_text(static_cast<int32_t>(code));
    if (text.empty())
        std::cerr << std::endl;
    else
        std::cerr << " " << text << std::flush;
}

CBoolError::CBoolError(const std::string &text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line)
{
}

void CBoolError::print_detail() const { std::cerr << std::endl; }

CBOOLError::CBOOLError(const std::string &text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(static_cast<uint32_t>(errno))
{
}

void CBOOLError::print_detail() const { print_system_code(m_code); }

CBoolExError::CBoolExError(const std::string &text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(static_cast<uint32_t>(errno))
{
}

void CBoolExError::print_detail() const { print_system_code(m_code); }

CWSAError::CWSAError(const std::string &text, bool failed, const char *file, int32_t line)
    : IError(text, failed, file, line), m_code(WSAGetLastError())
{
}

void CWSAError::print_detail() const { print_system_code(static_cast<uint32_t>(m_code)); }
