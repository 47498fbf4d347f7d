#pragma once

#include "decimal.h"

#include <QString>

namespace talvane {

// An amount in Chinese capital numerals as written on an invoice: "壹拾万零壹拾元整", "贰角玖分", "零元整".
// Built from the exact fen count, never from a binary fraction. Empty for a negative amount.
QString CapitalAmount(taldb::Money amount);

} // namespace talvane
