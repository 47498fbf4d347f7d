// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace varnox {

// UTF-8 to GBK (GB18030 for characters outside GBK). Device texts travel as GBK bytes.
std::string utf8ToGbk(std::string_view utf8);
std::string gbkToUtf8(std::string_view gbk);

} // namespace varnox
