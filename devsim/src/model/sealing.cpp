// SPDX-License-Identifier: MIT
#include "model/sealing.h"

#include "model/wire.h"

#include <cstdio>
#include <sodium.h>

namespace devsim::model {
namespace {

// A key that is not valid hex becomes empty, and the hash is then made without a key. For a 4-byte
// MAC, a 16-byte BLAKE2b hash is computed and its first 4 bytes are kept. Sizes from 16 up are
// hashed at that length.
Bytes keyed(const std::string& keyHex, const Bytes& data, std::size_t size)
{
    Bytes key = hexBytes(keyHex).value_or(Bytes{});
    // BLAKE2b gives at least 16 bytes; shorter MACs are its leading bytes.
    Bytes out(size < crypto_generichash_BYTES_MIN ? crypto_generichash_BYTES_MIN : size);
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), key.empty() ? nullptr : key.data(),
                       key.size());
    out.resize(size);
    return out;
}

} // namespace

std::string newDeviceKey()
{
    // An empty string means libsodium could not be initialised.
    if (sodium_init() < 0)
        return "";
    Bytes key(kDeviceKeyBytes);
    randombytes_buf(key.data(), key.size());
    std::string hex = hexText(key);
    // Wipes the raw key bytes so that only the hex copy is returned.
    sodium_memzero(key.data(), key.size());
    return hex;
}

std::string WaterCode::text() const
{
    char buf[32];
    // Each half is padded to ten digits, and the largest 32-bit value has ten, so the text is
    // always 20 characters.
    std::snprintf(buf, sizeof buf, "%010u%010u", high, low);
    return buf;
}

WaterCode sealCode(const std::string& keyHex, const Bytes& canonical)
{
    Bytes h = keyed(keyHex, canonical, 8);
    // The first four hash bytes, read big-endian, become the high half and the next four the low
    // half.
    return WaterCode{be32(h, 0), be32(h, 4)};
}

// The water code halves, the operator and the returned flag are not hashed, so storing the code on
// the invoice does not change its own input. The customer and item name bytes go in without length
// prefixes.
WaterCode invoiceCode(const std::string& keyHex, const std::string& machineNo, const Invoice& inv)
{
    Bytes b;
    putHexField(b, machineNo, 8);
    putHexField(b, inv.code, 10);
    putBe(b, inv.no, 4);
    b.push_back(static_cast<std::uint8_t>(inv.kind));
    putBcdDate(b, inv.date);
    b.push_back(toBcd(inv.hour));
    b.push_back(toBcd(inv.minute));
    putBe(b, static_cast<std::uint64_t>(inv.total), 8);
    putBe(b, inv.former, 4);
    Bytes customer = hexBytes(inv.customer).value_or(Bytes{});
    b.insert(b.end(), customer.begin(), customer.end());
    for (const auto& line : inv.items) {
        Bytes name = hexBytes(line.name).value_or(Bytes{});
        b.insert(b.end(), name.begin(), name.end());
        putBe(b, static_cast<std::uint64_t>(line.quantity), 8);
        b.push_back(static_cast<std::uint8_t>(line.decimals));
        b.push_back(static_cast<std::uint8_t>(line.taxItem));
        putBe(b, static_cast<std::uint64_t>(line.amount), 8);
        putBe(b, static_cast<std::uint64_t>(line.unitPrice), 8);
    }
    return sealCode(keyHex, b);
}

Bytes mac(const std::string& keyHex, const Bytes& data, std::size_t size) { return keyed(keyHex, data, size); }

} // namespace devsim::model
