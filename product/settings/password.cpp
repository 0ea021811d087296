/*
 * Hashes and checks the administrator password in libsodium's Argon2id string format. Both
 * functions start libsodium first, and a stored hash is checked only by handing it back to
 * libsodium's verifier.
 */
#include "product/settings/password.h"

#include <sodium.h>

#include <stdexcept>

namespace kysettings {

namespace {

void InitSodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) {
        throw std::runtime_error("libsodium cannot start");
    }
}

}  // namespace

std::string HashPassword(const std::string& utf8) {
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.data(), utf8.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing failed");
    }
    return std::string(out);
}

bool VerifyPassword(const std::string& hash, const std::string& utf8) {
    InitSodium();
    // A hash that fills the crypto_pwhash_STRBYTES buffer cannot have come from HashPassword,
    // which writes a terminated string into one.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), utf8.data(), utf8.size()) == 0;
}

}  // namespace kysettings
