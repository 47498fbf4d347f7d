// SPDX-License-Identifier: MIT
#pragma once

#include "decimal.h"

#include <QString>

namespace talvane {

// An amount in Chinese capital numerals as written on an invoice: "壹拾万零壹拾元整", "贰角玖分", "零元整".
// Built from the exact fen count, never from a binary fraction. Empty for a negative amount.
QString CapitalAmount(taldb::Money amount);

// The itemized form's capitals: every digit of the amount from its highest to the fen, each with the unit of its
// place and zeros written out, so that no digit can be added later: 100.00 gives "壹佰零拾零元零角零分". Empty for a
// negative amount or one of a trillion yuan or more.
QString ItemizedCapitalAmount(taldb::Money amount);

} // namespace talvane
