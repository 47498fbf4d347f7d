// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace talvane {

// Roles under which class tree nodes keep their image indexes.
inline constexpr int kImageRole = 0x0101;
inline constexpr int kSelectedImageRole = 0x0102;

// Builds the class tree from the statement's rows (class name, parent name) under a root node. Passes repeat while
// rows wait for their parent and stop when a pass places nothing, so rows whose parent never occurs are left out.
void FillClassTree(QTreeWidget& tree, const Sql& sql, const QString& statement, const QString& rootCaption);
// The first node from start onward (in tree order) whose caption equals text.
QTreeWidgetItem* FindTreeNode(QTreeWidgetItem* start, const QString& text);

} // namespace talvane
