#include "PrintableText.h"

#include "ValidUtf8.h"

std::string printable_text(const char *text, size_t len)
{
    const std::string valid = valid_utf8(text, len);
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // C1 controls (U+0080 to U+009F): terminals obey them as they do
        // ESC sequences (0xC2 0x9B is a CSI). In well-formed UTF-8 a 0xC2
        // is always followed by its second byte.
        const bool c1 = byte == 0xC2 && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
        if (c1) ++i;
        out += byte < 0x20 || byte == 0x7F || c1 ? '?' : valid[i];
    }
    return out;
}
