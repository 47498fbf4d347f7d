// SPDX-License-Identifier: MIT
#pragma once

#include "layout/print_layout.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace invlayout {

// The two layout tables: every named layout, and the one default layout that invoices print with (a copy of a
// named layout under a key of its own).
enum class LayoutTable { Named, Default };

QString layoutTableName(LayoutTable table);

// A read: the layout found (none when there is no such row) or the database's error text.
struct LayoutLookup {
    std::optional<PrintLayout> layout;
    QString error;

    bool failed() const { return !error.isEmpty(); }
};

struct LayoutListing {
    QList<PrintLayout> layouts;
    QString error;

    bool failed() const { return !error.isEmpty(); }
};

// A write: the key of the row it inserted (empty for an update) or the error text.
struct LayoutWrite {
    QString uPrintNo;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// A new row key: a GUID in its braced form with upper-case digits, 38 characters.
QString newLayoutKey();

// The first row of the default table; no layout when the table is empty.
LayoutLookup readDefaultLayout(const QSqlDatabase& db);
// Every named layout, ordered by name.
LayoutListing listLayouts(const QSqlDatabase& db);
// The named layout whose name equals `name` exactly (letter case and blanks count).
LayoutLookup findLayout(const QSqlDatabase& db, const QString& name);

// Inserts the layout under a new key (the layout's own UPrintNo is not used). Refuses a name that is blank.
LayoutWrite insertLayout(const QSqlDatabase& db, const PrintLayout& layout, LayoutTable table = LayoutTable::Named);
// Writes every number of the layout into the row of the table that carries its name; key and name stay. An
// error when no row carries that name.
LayoutWrite updateLayout(const QSqlDatabase& db, const PrintLayout& layout, LayoutTable table = LayoutTable::Named);
// Makes the layout the only row of the default table, under a key of its own, in one transaction: either the old
// default is replaced or it stays as it was.
LayoutWrite setDefaultLayout(const QSqlDatabase& db, const PrintLayout& layout);

} // namespace invlayout
