/*
 * Stores what a failed check knows and prints it as one report, reducing both the throw site and
 * the catch site to unit names.
 */
#include "IError.h"

#include "console/Console.h"

#include <iostream>

std::string unit_name(const char *path)
{
    std::string name(path ? path : "");
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot in first place is kept, so ".profile" stays whole while "net/CClient.cpp" gives
    // "CClient".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

IError::IError(const std::string &text, bool failed, const char *file, int32_t line)
    : m_failed(failed), m_text(text), m_file(unit_name(file)), m_line(line)
{
}

void report_error(const IError &error, const char *file, int32_t line)
{
    // Held through print_detail as well, so no other guarded output lands inside the report.
    ConsoleGuard lock(console_lock());
    std::cout.flush();
    std::cerr << CLEAR_LINE_40 << "ERROR: " << error.m_file << ":" << error.m_line
              << ": " << error.m_text << " (catched at " << unit_name(file) << ":"
              << line << ")" << std::flush;
    error.print_detail();
}
