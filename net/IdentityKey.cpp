/*
 * Converts a key to lowercase hex, two digits a byte, and back; the reader refuses capitals and
 * any other length.
 */
#include "IdentityKey.h"

namespace {
const char HEX_DIGITS[] = "0123456789abcdef";

int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

std::string key_to_hex(const IdentityKey &key)
{
    std::string text;
    for (unsigned char byte : key) {
        // High half first: 0xA7 becomes "a7".
        text += HEX_DIGITS[byte >> 4];
        text += HEX_DIGITS[byte & 0xF];
    }
    return text;
}

bool key_from_hex(const std::string &text, IdentityKey &key)
{
    if (text.size() != 2 * key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = digit_value(text[2 * i]);
        const int low = digit_value(text[2 * i + 1]);
        // Earlier bytes of key are already overwritten here, so key holds a whole result only
        // after true.
        if (high < 0 || low < 0) return false;
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}
