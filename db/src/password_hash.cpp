// SPDX-License-Identifier: MIT
#include "password_hash.h"

#include <sodium.h>

namespace taldb {

namespace {
bool sodiumReady()
{
    // sodium_init runs once, at the first call, and the static keeps its result for every later
    // call; a negative result means libsodium cannot be used, so hashing and verifying both fail.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

std::optional<std::string> hashPassword(std::string_view password)
{
    if (!sodiumReady())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

bool verifyPassword(std::string_view storedHash, std::string_view password)
{
    // A stored hash of crypto_pwhash_STRBYTES characters or more cannot be one that hashPassword
    // wrote, because that size includes the terminating NUL.
    if (!sodiumReady() || storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    // libsodium wants a NUL-terminated hash string.
    std::string hash(storedHash);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace taldb
