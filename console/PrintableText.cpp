#include "PrintableText.h"

std::string printable_text(const char *text, size_t len)
{
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080 to U+009F) in their UTF-8 form: terminals obey
        // them as they do ESC sequences (0xC2 0x9B is a CSI).
        const bool c1 = byte == 0xC2 && i + 1 < len && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            out += '?';
            ++i;
            continue;
        }
        out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    return out;
}
