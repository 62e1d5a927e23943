// Text from a peer is untrusted with the terminal: it is shown only in a
// form that cannot steer it.
#pragma once

#include <cstddef>
#include <string>

// Text from a peer made safe for the console: control characters (C0, DEL
// and the UTF-8 form of C1) become '?', and so does each piece that is not
// UTF-8 (a lone byte above 0x7F, a character cut short, an overlong form);
// well-formed UTF-8 passes unchanged.
std::string printable_text(const char *text, size_t len);
