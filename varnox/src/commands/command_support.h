// SPDX-License-Identifier: MIT
#pragma once

// Shared plumbing of the command exports.
#include "codec/codec.h"
#include "core/device_context.h"
#include "core/gbk.h"
#include "core/wire.h"

#include <cstring>
#include <string>
#include <string_view>

namespace varnox {

// Reads prefix + name from the store into out; 1 when found and not empty.
int readElement(std::string_view prefix, const char* name, char* out);

// Writes a text into a caller buffer sized by the caller for it (the export contract has no length).
inline void copyOut(char* out, std::string_view text)
{
    if (!out)
        return;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
}

inline void storeValue(DeviceContext& ctx, std::string_view prefix, std::string_view field, std::string_view value)
{
    std::string key(prefix);
    key.append(field);
    ctx.store.set(key, value);
}

} // namespace varnox
