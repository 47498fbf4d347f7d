#pragma once

#include <QString>

namespace talvane {

// The short code of a product name: every GB2312 level-1 character (those ordered by pinyin) becomes the upper-case
// initial of its pinyin; any other character is kept as it is, with ASCII letters in upper case. The code never
// holds more GBK bytes than the name, so it fits wherever the name fits.
QString ShortCodeFromName(const QString& name);

} // namespace talvane
