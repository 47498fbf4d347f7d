// SPDX-License-Identifier: MIT
#pragma once

// The CJK font mapping lives in the layout library, which brevink shares; talvane keeps its own names for it.
#include "layout/fonts.h"

namespace talvane {

using invlayout::installFontSubstitutions;
using invlayout::kPrintFontFamily;
using invlayout::printFont;

} // namespace talvane
