// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace talvane {

// The short code of a product name: every Chinese character becomes the upper-case initial of its pinyin (ICU's
// complete table, read in context); any other character is kept as it is, with letters in upper case. The code never
// holds more GBK bytes than the name, so it fits wherever the name fits.
QString ShortCodeFromName(const QString& name);

} // namespace talvane
