// The short code both users read out to each other in an encrypted call:
// equal codes mean both consoles are in one TLS session with each other's
// identity, so no one sits in between.
#pragma once

#include "CTlsSession.h"
#include "IdentityKey.h"

#include <string>

// SHA-256 over the session's exporter value, the server's identity key and
// the client's, its first 40 bits as ten decimal digits: "01234 56789".
std::string security_code(const CTlsSession::Exporter &exporter, const IdentityKey &serverKey,
                          const IdentityKey &clientKey);
