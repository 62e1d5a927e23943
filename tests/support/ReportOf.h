// What report_error writes for an error: the line as it reaches std::cerr.
#pragma once

#include "error/IError.h"
#include "tests/support/CerrCapture.h"

#include <string>

// The line clearing that starts every report.
const std::string REPORT_CLEAR = "\r                                        \r";

inline std::string report_of(const IError &error, const char *catchFile = "/src/net/Catcher.cpp",
                             int32_t catchLine = 644)
{
    CerrCapture capture;
    report_error(error, catchFile, catchLine);
    return capture.text();
}
