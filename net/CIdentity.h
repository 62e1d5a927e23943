// This install's long-lived key pair, made on first run and kept in the
// private file IDENTITY_FILE of the config folder, with the self-signed
// certificate that shows its public half in a TLS handshake (the peer
// trusts the key it remembers, never the certificate's names).
#pragma once

#include "IdentityKey.h"
#include "TlsHandles.h"

#include <string>

class CIdentity {
public:
    // Loads the key from folder, or makes it there when the file is missing.
    explicit CIdentity(const std::string &folder);
    // The key of this install: in config_folder().
    static const CIdentity &own();

    EVP_PKEY *key() const { return m_key.get(); }
    X509 *certificate() const { return m_certificate.get(); }
    const IdentityKey &public_key() const { return m_publicKey; }

    static constexpr const char *IDENTITY_FILE = "identity_key";

private:
    KeyHandle m_key;
    CertificateHandle m_certificate;
    IdentityKey m_publicKey{};
};

// The raw public key of a key pair or a certificate's key.
IdentityKey raw_public_key(EVP_PKEY *key);
