// A peer's long-lived public key as the call compares and remembers it: the
// 32 raw bytes of an Ed25519 key.
#pragma once

#include <array>
#include <string>

constexpr int IDENTITY_KEY_BYTES = 32;
using IdentityKey = std::array<unsigned char, IDENTITY_KEY_BYTES>;

// Lower-case hex, two digits a byte.
std::string key_to_hex(const IdentityKey &key);
// False when text is not exactly such hex.
bool key_from_hex(const std::string &text, IdentityKey &key);
