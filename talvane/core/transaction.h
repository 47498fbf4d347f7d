// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <functional>

namespace talvane {

// Runs the block as one transaction on the connection, so that its statements take effect all together or not at
// all. A transaction that an earlier writer left open on the connection is rolled back before this one begins.
// The block returns true to commit and false to roll back; a commit that the engine refuses is rolled back too.
// True only when the block's work was committed. Blocks do not nest: a block that starts another transaction on the
// same connection gets false from that inner call, and the outer transaction is left as it is.
bool RunTransaction(const QSqlDatabase& db, const std::function<bool()>& block);

} // namespace talvane
