// The error family: a check builds one of these from its condition text, the
// unit and the line of the site, and throws it when the condition held.
#pragma once

#include <cstdint>
#include <string>

class IError {
public:
    IError(const std::string &text, bool failed, const char *file, int32_t line);
    virtual ~IError() = default;

    // Writes the class-specific end of a report line (console lock held).
    virtual void print_detail() const = 0;

    bool m_failed;
    std::string m_text;
    std::string m_file;
    int32_t m_line;
};

// Writes the one-line report of a caught error to standard error.
void report_error(const IError &error, const char *file, int32_t line);

// The unit name of a source path: no directory, no extension.
std::string unit_name(const char *path);

// CHECK(CWSAError, ::listen(serverSock, 1) == SOCKET_ERROR) throws a CWSAError
// whose text is the condition as written, when the condition holds.
#define CHECK(ErrorClass, condition) CHECK_AS(ErrorClass, #condition, condition)

// The same with a condition text given explicitly, for texts that the
// preprocessor would not keep byte for byte.
#define CHECK_AS(ErrorClass, text, condition)                                  \
    do {                                                                       \
        ErrorClass check_error_(text, static_cast<bool>(condition), __FILE__,  \
                                __LINE__);                                     \
        if (check_error_.m_failed) throw check_error_;                         \
    } while (0)

// Reports a caught error with the catching site of this line.
#define REPORT_ERROR(error) report_error(error, __FILE__, __LINE__)
