// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QAbstractItemModel;
class QSqlQuery;

namespace talvane {

// One row of a report's data set: field name → text as it is to be printed.
using ReportRow = QMap<QString, QString>;
using ReportRows = QList<ReportRow>;

// What a window hands to the report engine.
struct Report {
    // The template as the program names it, e.g. "\report\商品销售日报表.rav".
    QString templateName;
    // Named text parameters, {{name}} in the template.
    QMap<QString, QString> parameters;
    // The name under which the template lists the rows, {{#name}} ... {{/name}}: the window's data connection.
    QString connection = QStringLiteral("rows");
    ReportRows rows;
    // Pictures the template shows by name: <img src="chart">.
    QMap<QString, QImage> images;
};

struct ReportError {
    QString message;
};

// A value or the error that stopped it; reports never throw.
template <typename T> class ReportResult {
  public:
    ReportResult(T value) : value_(std::move(value)) {}
    ReportResult(ReportError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const QString& error() const { return error_.message; }

  private:
    std::optional<T> value_;
    ReportError error_;
};

// Every row of a select, from its first row; field names are the query's column names.
ReportRows rowsFromQuery(QSqlQuery& query);
// Every row of a model as displayed, fetching the rows a lazy model has not loaded yet. Field names are the
// given ones, column by column; without them the column names of a QSqlQueryModel's query, or else the
// horizontal header texts.
ReportRows rowsFromModel(QAbstractItemModel& model, const QStringList& fieldNames = {});

} // namespace talvane
