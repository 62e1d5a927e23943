// The TLS library's objects owned as unique pointers that free them.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

// One deleter serves each handle type below, the overload being picked by the pointer's type.
// Keys, certificates, contexts and sessions are reference counted, so a handle must be given a
// reference of its own, not a borrowed pointer.
struct TlsFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
    void operator()(SSL *ssl) const { SSL_free(ssl); }
    void operator()(SSL_SESSION *session) const { SSL_SESSION_free(session); }
    // Frees this one BIO, not the rest of a chain.
    void operator()(BIO *bio) const { BIO_free(bio); }
};

using KeyHandle = std::unique_ptr<EVP_PKEY, TlsFree>;
using CertificateHandle = std::unique_ptr<X509, TlsFree>;
using ContextHandle = std::unique_ptr<SSL_CTX, TlsFree>;
using SslHandle = std::unique_ptr<SSL, TlsFree>;
using SessionHandle = std::unique_ptr<SSL_SESSION, TlsFree>;
using BioHandle = std::unique_ptr<BIO, TlsFree>;
