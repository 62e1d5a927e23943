/*
 * Loads an Ed25519 private key from its file, or makes and saves one when there is none, then
 * derives the certificate and the raw public key from it. Only the private key is stored; the
 * certificate is built anew for each object. A failed check throws out of the constructor, so no
 * half-built identity is left.
 */
#include "CIdentity.h"

#include "CTlsError.h"
#include "error/Errors.h"
#include "platform/private_files.h"

#include <openssl/pem.h>

#include <cerrno>

namespace {

// The PEM text of the private key, wiped from memory once written.
struct SecretText {
    std::string text;
    // Runs on a throw too. OPENSSL_cleanse is used because an ordinary memset just before
    // destruction may be optimised away.
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

KeyHandle make_key()
{
    KeyHandle key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    CHECK(CTlsError, !key);
    return key;
}

void save_key(EVP_PKEY *key, const std::string &path)
{
    BioHandle memory(BIO_new(BIO_s_mem()));
    CHECK(CTlsError, !memory);
    CHECK(CTlsError, PEM_write_bio_PrivateKey(memory.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1);
    char *data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    SecretText pem{std::string(data, static_cast<size_t>(length))};
    // data points into the BIO's own buffer, a second copy of the key, which is wiped before the
    // write below can throw.
    OPENSSL_cleanse(data, static_cast<size_t>(length));
    CHECK(CBOOLError, write_private_file(path, pem.text) != 0);
}

KeyHandle load_key(const SecretText &pem)
{
    // The BIO reads the bytes in place without copying them, so pem must outlive it.
    BioHandle memory(BIO_new_mem_buf(pem.text.data(), static_cast<int>(pem.text.size())));
    CHECK(CTlsError, !memory);
    KeyHandle key(PEM_read_bio_PrivateKey(memory.get(), nullptr, nullptr, nullptr));
    CHECK(CTlsError, !key);
    CHECK(CBoolError, EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519);
    return key;
}

// A certificate that only carries the key: the peer checks the key itself.
CertificateHandle self_signed(EVP_PKEY *key)
{
    CertificateHandle certificate(X509_new());
    CHECK(CTlsError, !certificate);
    X509 *cert = certificate.get();
    // X.509 versions count from zero, so 2 means version 3.
    CHECK(CTlsError, X509_set_version(cert, 2) != 1);
    CHECK(CTlsError, ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) != 1);
    // Starting a day back keeps the certificate valid for a peer whose clock is up to a day
    // behind.
    CHECK(CTlsError, !X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600));
    CHECK(CTlsError, !X509_gmtime_adj(X509_getm_notAfter(cert), 100L * 365 * 24 * 3600));
    X509_NAME *name = X509_get_subject_name(cert);
    CHECK(CTlsError, X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                reinterpret_cast<const unsigned char *>("zentaro"), -1, -1, 0) != 1);
    CHECK(CTlsError, X509_set_issuer_name(cert, name) != 1);
    CHECK(CTlsError, X509_set_pubkey(cert, key) != 1);
    // Ed25519 takes no separate digest, hence the null. Success returns the signature's size, not
    // 1.
    CHECK(CTlsError, X509_sign(cert, key, nullptr) <= 0);
    return certificate;
}

} // namespace

IdentityKey raw_public_key(EVP_PKEY *key)
{
    IdentityKey raw{};
    size_t length = raw.size();
    CHECK(CTlsError, EVP_PKEY_get_id(key) != EVP_PKEY_ED25519);
    // length is the buffer's capacity on entry and the bytes written on return.
    CHECK(CTlsError, EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size());
    return raw;
}

CIdentity::CIdentity(const std::string &folder)
{
    const std::string path = folder + "/" + IDENTITY_FILE;
    SecretText pem;
    if (read_private_file(path, pem.text) == 0) {
        m_key = load_key(pem);
    } else {
        // Only a missing file leads to a new key. Any other read failure throws, so an existing
        // identity is not replaced.
        CHECK(CBOOLError, errno != ENOENT);
        CHECK(CBOOLError, make_private_folder(folder) != 0);
        m_key = make_key();
        save_key(m_key.get(), path);
    }
    m_certificate = self_signed(m_key.get());
    m_publicKey = raw_public_key(m_key.get());
}

const CIdentity &CIdentity::own()
{
    // Built once on the first call, even with several threads calling; if the constructor throws,
    // the next call tries again.
    static const CIdentity identity(config_folder());
    return identity;
}
