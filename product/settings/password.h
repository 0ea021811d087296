// The administrator password is kept only as an Argon2id hash (libsodium's
// crypto_pwhash_str format, which carries its salt and costs).
#pragma once

#include <string>

namespace kysettings {

// Throws std::runtime_error when hashing fails (out of memory).
std::string HashPassword(const std::string& utf8);
bool VerifyPassword(const std::string& hash, const std::string& utf8);

}  // namespace kysettings
