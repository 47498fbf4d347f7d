// SPDX-License-Identifier: MIT
#include "layout/layout_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace invlayout {

namespace {

QString errorOf(const QSqlQuery& query) { return query.lastError().text(); }

// Runs a statement with its values bound by position; the query is left on its result.
bool run(QSqlQuery& query, const QString& statement, const QVariantList& values, QString& error)
{
    // Values bind in list order to the statement's ? marks, so each caller must build its list in
    // the statement's column order.
    if (!query.prepare(statement)) {
        error = errorOf(query);
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = errorOf(query);
        return false;
    }
    return true;
}

QVariantList numberValues(const PrintLayout& layout)
{
    QVariantList values;
    // Values come in layoutNumberColumns() order, the order in which both the insert and update
    // statements list their number columns.
    for (const LayoutNumberColumn& column : layoutNumberColumns())
        values << layout.*column.member;
    return values;
}

// The insert names its columns, so a value can never land in a neighbouring column.
QString insertStatement(LayoutTable table)
{
    // UPrintNo and SInvoiceName come first, then the 31 number columns: 33 columns and 33 marks,
    // which insertLayout binds as key, name, numbers.
    const QStringList columns = layoutColumnNames();
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(layoutTableName(table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString updateStatement(LayoutTable table)
{
    QStringList assignments;
    // Only the number columns are set, so the key and the name never change. The name is the last
    // bound value, for the where clause.
    for (const LayoutNumberColumn& column : layoutNumberColumns())
        assignments << QStringLiteral("%1 = ?").arg(QString::fromLatin1(column.name));
    return QStringLiteral("update %1 set %2 where SInvoiceName = ?")
        .arg(layoutTableName(table), assignments.join(QStringLiteral(", ")));
}

LayoutLookup firstRow(const QSqlDatabase& db, const QString& statement, const QVariantList& values)
{
    LayoutLookup result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A failed statement fills error; when no row is found, the result stays as LayoutLookup
    // starts it.
    if (run(query, statement, values, result.error) && query.next())
        result.layout = layoutFromRecord(query.record());
    return result;
}

} // namespace

QString layoutTableName(LayoutTable table)
{
    return table == LayoutTable::Default ? QStringLiteral("tb_defaultprintsetup") : QStringLiteral("tb_printsetup");
}

// Each new row gets a fresh random UUID, in upper case with braces.
QString newLayoutKey() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

LayoutLookup readDefaultLayout(const QSqlDatabase& db)
{
    // Reads only the first row; setDefaultLayout empties this table before each insert.
    return firstRow(db, QStringLiteral("select * from tb_defaultprintsetup"), {});
}

LayoutListing listLayouts(const QSqlDatabase& db)
{
    LayoutListing result;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // If the query fails, the list is empty and error is set.
    if (!run(query, QStringLiteral("select * from tb_printsetup order by SInvoiceName"), {}, result.error))
        return result;
    while (query.next())
        result.layouts << layoutFromRecord(query.record());
    return result;
}

LayoutLookup findLayout(const QSqlDatabase& db, const QString& name)
{
    return firstRow(db, QStringLiteral("select * from tb_printsetup where SInvoiceName = ?"), {name});
}

LayoutWrite insertLayout(const QSqlDatabase& db, const PrintLayout& layout, LayoutTable table)
{
    LayoutWrite result;
    // A name made only of spaces is refused too. Duplicate names are not checked here: findLayout
    // takes the first row with a name and updateLayout changes every one.
    if (layout.SInvoiceName.trimmed().isEmpty()) {
        result.error = QStringLiteral("a print layout needs a name");
        return result;
    }
    const QString key = newLayoutKey();
    QSqlQuery query(db);
    if (run(query, insertStatement(table), QVariantList{key, layout.SInvoiceName} + numberValues(layout), result.error))
        result.uPrintNo = key;
    return result;
}

LayoutWrite updateLayout(const QSqlDatabase& db, const PrintLayout& layout, LayoutTable table)
{
    LayoutWrite result;
    QSqlQuery query(db);
    if (!run(query, updateStatement(table), numberValues(layout) << layout.SInvoiceName, result.error))
        return result;
    // A statement that matched no row is reported as an error, not as success.
    if (query.numRowsAffected() == 0)
        result.error = QStringLiteral("no print layout is named \"%1\"").arg(layout.SInvoiceName);
    return result;
}

LayoutWrite setDefaultLayout(const QSqlDatabase& db, const PrintLayout& layout)
{
    LayoutWrite result;
    if (layout.SInvoiceName.trimmed().isEmpty()) {
        result.error = QStringLiteral("a print layout needs a name");
        return result;
    }
    // A transaction someone else holds open on the connection is theirs: begin fails then and nothing is changed.
    QSqlDatabase connection = db;
    if (!connection.transaction()) {
        result.error = connection.lastError().text();
        // An empty driver text is replaced, so the error is never blank.
        if (result.error.trimmed().isEmpty())
            result.error = QStringLiteral("the database refused to begin a transaction");
        return result;
    }
    QSqlQuery query(connection);
    if (run(query, QStringLiteral("delete from tb_defaultprintsetup"), {}, result.error)) {
        // The insert runs on the same connection, inside the transaction, and repeats the name
        // check.
        result = insertLayout(connection, layout, LayoutTable::Default);
        if (result.ok() && !connection.commit())
            result = LayoutWrite{{}, connection.lastError().text()};
    }
    if (!result.ok())
        connection.rollback();
    return result;
}

} // namespace invlayout
