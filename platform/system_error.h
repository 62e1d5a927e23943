// The system's message text for an error code, as FormatMessageA gives it:
// ending with a line end, or empty when the system has no text for the code.
#pragma once

#include <cstdint>
#include <string>

std::string system_error_text(int32_t code);
