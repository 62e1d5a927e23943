#include "ValidUtf8.h"

namespace {

// The length of the well-formed UTF-8 character at text[i], or 0 when none
// starts there; `prefix` is then the length of the ill-formed part that one
// '?' stands for (a lead byte with the continuation bytes that fit it).
size_t utf8_length(const unsigned char *text, size_t len, size_t i, size_t &prefix)
{
    const unsigned char lead = text[i];
    prefix = 1;
    size_t need;
    // The allowed range of the second byte rules out overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < need; ++k) {
        if (i + k >= len) return 0;
        const unsigned char byte = text[i + k];
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
        prefix = k + 1;
    }
    return need;
}

} // namespace

std::string valid_utf8(const char *text, size_t len)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len;) {
        if (bytes[i] < 0x80) {
            out += text[i++];
            continue;
        }
        size_t prefix;
        const size_t length = utf8_length(bytes, len, i, prefix);
        if (length == 0) {
            out += '?';
            i += prefix;
            continue;
        }
        out.append(text + i, length);
        i += length;
    }
    return out;
}
