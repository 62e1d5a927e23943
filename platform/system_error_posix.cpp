#include "system_error.h"

#include <cstring>
#include <netdb.h>

std::string system_error_text(int32_t code)
{
    // Negative codes are resolver errors (getaddrinfo), positive ones errno values.
    const char *text = code < 0 ? ::gai_strerror(code) : ::strerrordesc_np(code);
    if (!text || std::strncmp(text, "Unknown error", 13) == 0) return {};
    return std::string(text) + "\n";
}
