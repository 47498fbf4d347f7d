// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace varnox {

// The operator's text for a device status code, as GBK bytes; empty for 0.
const std::string& statusText(std::uint8_t code);

} // namespace varnox
