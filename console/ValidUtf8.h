// Text that may be cut short or come from a peer, made well-formed UTF-8
// before the console or a font reads it.
#pragma once

#include <cstddef>
#include <string>

// Each piece that is not UTF-8 (a lone byte above 0x7F, a character cut
// short, an overlong form, a surrogate, a code point above U+10FFFF)
// becomes one '?'; well-formed UTF-8 passes unchanged.
std::string valid_utf8(const char *text, size_t len);
