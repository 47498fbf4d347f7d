// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taldb {

// Operator passwords are kept only as salted Argon2id hashes in libsodium's self-describing string form.
std::optional<std::string> hashPassword(std::string_view password);
bool verifyPassword(std::string_view storedHash, std::string_view password);

} // namespace taldb
