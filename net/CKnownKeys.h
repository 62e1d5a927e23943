// The peers' identity keys this install has seen, as a known-hosts file: a
// line per peer, its name and its key. The client names a peer by the
// address typed, the server by the host name the caller sent. A peer in
// the file is one remembered as encrypting.
#pragma once

#include "IdentityKey.h"

#include <map>
#include <string>

// A peer name as one word of the file: every byte outside printable ASCII,
// a space and '%' as %XX, so a name a peer sent can never break a line.
std::string escape_peer_name(const std::string &name);

class CKnownKeys {
public:
    // Reads KNOWN_KEYS_FILE of folder (none yet: no peer known).
    explicit CKnownKeys(const std::string &folder);

    enum Match { UNKNOWN, SAME, CHANGED };
    Match check(const std::string &peer, const IdentityKey &key) const;
    bool knows(const std::string &peer) const { return m_keys.count(escape_peer_name(peer)) != 0; }
    // Stores the peer's key (replacing one it had) and writes the file.
    void remember(const std::string &peer, const IdentityKey &key);

    static constexpr const char *KNOWN_KEYS_FILE = "known_keys";

private:
    std::string m_folder;
    std::map<std::string, IdentityKey> m_keys;
};

