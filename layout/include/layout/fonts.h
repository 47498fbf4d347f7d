// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

namespace invlayout {

// The programs' texts name the Windows CJK faces ("宋体", "SimSun", "黑体", "SimHei"); on Linux those names
// resolve to a Latin face and every Chinese glyph would print as a box. Maps them onto the installed CJK
// faces. Call once at start, before the first font is resolved.
void installFontSubstitutions();

// The face every report and invoice is printed in.
inline constexpr const char* kPrintFontFamily = "宋体";
QFont printFont(int pointSize);

} // namespace invlayout
