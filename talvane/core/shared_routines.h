// SPDX-License-Identifier: MIT
#pragma once

// Kept only for the issuing form, the itemized form and the invoice commit, which still include it for the GBK
// padding; the padding lives in gbk.h. Delete this header once they include gbk.h.
#include "gbk.h"
