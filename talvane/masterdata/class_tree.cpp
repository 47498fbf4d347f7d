// SPDX-License-Identifier: MIT
#include "class_tree.h"

#include <QSqlQuery>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace talvane {

namespace {

struct ClassRow {
    QString name;
    QString parent;
};

QTreeWidgetItem* addClassNode(QTreeWidgetItem& parent, const QString& caption)
{
    auto* node = new QTreeWidgetItem(&parent, QStringList{caption});
    node->setData(0, kImageRole, 1);
    node->setData(0, kSelectedImageRole, 2);
    return node;
}

// One pass over the class rows; returns how many nodes it placed and counts the rows left waiting.
int placeClasses(const QList<ClassRow>& rows, QTreeWidgetItem& root, int& pending)
{
    int placed = 0;
    pending = 0;
    for (const ClassRow& row : rows) {
        if (FindTreeNode(&root, row.name))
            continue;
        if (row.parent.isEmpty()) {
            addClassNode(root, row.name);
            ++placed;
        } else if (QTreeWidgetItem* parent = FindTreeNode(&root, row.parent)) {
            addClassNode(*parent, row.name);
            ++placed;
        } else {
            ++pending;
        }
    }
    return placed;
}

} // namespace

void FillClassTree(QTreeWidget& tree, const Sql& sql, const QString& statement, const QString& rootCaption)
{
    auto* root = new QTreeWidgetItem(&tree, QStringList{rootCaption});
    root->setData(0, kImageRole, 0);
    auto query = sql.select(statement);
    if (!query)
        return;
    // The rows are read once; the passes go over this list instead of asking the database again.
    QList<ClassRow> rows;
    while (query->next())
        rows.append({query->value(0).toString(), query->value(1).toString()});
    query.reset();
    int pending = 0;
    do {
        const int placed = placeClasses(rows, *root, pending);
        root->setExpanded(true);
        if (placed == 0)
            break;
    } while (pending > 0);
}

QTreeWidgetItem* FindTreeNode(QTreeWidgetItem* start, const QString& text)
{
    if (!start)
        return nullptr;
    for (QTreeWidgetItemIterator it(start); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

} // namespace talvane
