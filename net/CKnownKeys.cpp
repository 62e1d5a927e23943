/*
 * Holds a map from escaped peer name to key, read from a text file at construction and written
 * back whole by remember. Names are escaped before each lookup and store, so the words in the file
 * serve as map keys without decoding.
 */
#include "CKnownKeys.h"

#include "error/Errors.h"
#include "platform/private_files.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace {
std::string file_of(const std::string &folder) { return folder + "/" + CKnownKeys::KNOWN_KEYS_FILE; }
} // namespace

std::string escape_peer_name(const std::string &name)
{
    std::string word;
    for (unsigned char c : name) {
        if (c > ' ' && c < 0x7F && c != '%') {
            word += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminator. A space becomes %20 and '%' itself
            // %25, so different names stay different.
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            word += escaped;
        }
    }
    return word;
}

CKnownKeys::CKnownKeys(const std::string &folder) : m_folder(folder)
{
    std::string content;
    if (read_private_file(file_of(folder), content) != 0) {
        // Only a missing file means an empty map. Going on after another failure would let the
        // next remember overwrite entries that were never read.
        CHECK(CBOOLError, errno != ENOENT);
        return;
    }
    std::istringstream lines(content);
    std::string line;
    // A line that is not a name and a key (edited by hand) is passed over.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, hex, rest;
        IdentityKey key{};
        // Exactly two words are accepted, and a later line for the same name replaces the earlier
        // one.
        if (words >> name >> hex && !(words >> rest) && key_from_hex(hex, key)) m_keys[name] = key;
    }
}

CKnownKeys::Match CKnownKeys::check(const std::string &peer, const IdentityKey &key) const
{
    const auto found = m_keys.find(escape_peer_name(peer));
    if (found == m_keys.end()) return UNKNOWN;
    return found->second == key ? SAME : CHANGED;
}

void CKnownKeys::remember(const std::string &peer, const IdentityKey &key)
{
    m_keys[escape_peer_name(peer)] = key;
    std::string content;
    // The file is rebuilt from the map alone, so lines passed over at load are not kept.
    for (const auto &[name, known] : m_keys) content += name + " " + key_to_hex(known) + "\n";
    CHECK(CBOOLError, make_private_folder(m_folder) != 0);
    CHECK(CBOOLError, write_private_file(file_of(m_folder), content) != 0);
}
