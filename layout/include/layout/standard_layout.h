// SPDX-License-Identifier: MIT
#pragma once

#include "layout/print_layout.h"

namespace invlayout {

// A layout for the 190 × 110 mm retail invoice form, with five item lines: the layout a new database starts with
// as its default, so that a shop can print before it has measured its own forms in the designer.
PrintLayout standardRetailLayout();

} // namespace invlayout
