// SPDX-License-Identifier: MIT
#include "report.h"

#include <QAbstractItemModel>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace talvane {

namespace {

ReportRow rowOf(const QSqlRecord& record)
{
    ReportRow row;
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), record.value(i).toString());
    return row;
}

QString columnName(const QAbstractItemModel& model, int column, const QStringList& fieldNames)
{
    if (column < fieldNames.size())
        return fieldNames.at(column);
    // The grid's header shows captions; the template wants the query's column names.
    if (const auto* sql = qobject_cast<const QSqlQueryModel*>(&model))
        return sql->record().fieldName(column);
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

} // namespace

ReportRows rowsFromQuery(QSqlQuery& query)
{
    ReportRows rows;
    if (!query.isActive() || !query.isSelect())
        return rows;
    bool more = query.at() == QSql::BeforeFirstRow ? query.next() : query.first();
    for (; more; more = query.next())
        rows.push_back(rowOf(query.record()));
    return rows;
}

ReportRows rowsFromModel(QAbstractItemModel& model, const QStringList& fieldNames)
{
    // A query model holds only its first batch of rows until asked for more; the report needs all of them.
    while (model.canFetchMore({}))
        model.fetchMore({});
    QStringList names;
    for (int column = 0; column < model.columnCount(); ++column)
        names << columnName(model, column, fieldNames);
    ReportRows rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        ReportRow row;
        for (int column = 0; column < names.size(); ++column)
            row.insert(names.at(column), model.data(model.index(r, column), Qt::DisplayRole).toString());
        rows.push_back(row);
    }
    return rows;
}

} // namespace talvane
