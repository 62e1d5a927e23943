/*
 * Joins the exporter value and both identity keys, hashes them and cuts the digest down to two
 * groups of five digits.
 */
#include "SecurityCode.h"

#include "CTlsError.h"
#include "error/Errors.h"

#include <openssl/evp.h>

#include <cstdio>

std::string security_code(const CTlsSession::Exporter &exporter, const IdentityKey &serverKey,
                          const IdentityKey &clientKey)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string input(exporter.begin(), exporter.end());
    input.append(serverKey.begin(), serverKey.end());
    // Both ends must append the server's key before the client's, or their codes would differ.
    input.append(clientKey.begin(), clientKey.end());
    const bool hashed = EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) == 1;
    // The joined input holds the session's exporter value, so it is wiped before the result is
    // checked.
    OPENSSL_cleanse(input.data(), input.size());
    CHECK(CTlsError, !hashed);
    uint64_t number = 0;
    for (int i = 0; i < 5; ++i) number = number << 8 | digest[i];
    // The largest 40-bit value, 1099511627775, leaves 9511627775 here and prints as "95116 27775".
    number %= 10000000000ULL;
    char code[12];
    std::snprintf(code, sizeof(code), "%05u %05u", static_cast<unsigned>(number / 100000),
                  static_cast<unsigned>(number % 100000));
    return code;
}
