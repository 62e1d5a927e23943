// What the fuzz targets hold the parsers to, beyond not crashing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A broken promise is a crash, so that libFuzzer keeps the input.
#define FUZZ_EXPECT(condition)                                                       \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// True when no byte of the text makes a terminal act: no C0 control, no DEL,
// no C1 control in its UTF-8 form.
inline bool console_safe(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}
