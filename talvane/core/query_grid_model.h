// SPDX-License-Identifier: MIT
#pragma once

#include "grid_roles.h"
#include "sql.h"

#include <QList>
#include <QSqlQueryModel>
#include <QString>
#include <QVariant>
#include <optional>

namespace talvane {

// How a grid shows one column of its statement's result, by position.
struct GridColumn {
    QString caption;
    // A decimal column (money, prices, quantities, rates) names the table and column its values come from: the
    // scale recorded for that column (scaled_columns.h) turns the stored count of minor units into decimal text.
    QString table;
    QString column;
    // Decimals shown; the column's own scale when not given.
    std::optional<int> decimals;
    // A text column whose values begin with a day "yyyy-mm-dd" (issuing times).
    bool isDate = false;
    // A text column that holds numbers as typed (quantities): shown and exported as stored, sorted by value.
    bool isNumber = false;

    bool isDecimal() const { return !table.isEmpty(); }
    GridKind kind() const { return isDecimal() ? GridKind::Decimal : isDate ? GridKind::Date : GridKind::Text; }

    static GridColumn text(const QString& caption) { return {caption, {}, {}, {}, false}; }
    static GridColumn date(const QString& caption) { return {caption, {}, {}, {}, true}; }
    static GridColumn number(const QString& caption) { return {caption, {}, {}, {}, false, true}; }
    static GridColumn decimal(const QString& caption, const QString& table, const QString& column,
                              std::optional<int> decimals = std::nullopt)
    {
        return {caption, table, column, decimals, false};
    }
};

// A select whose rows the database itself sorts and filters, for a grid too large to read whole (a million invoices):
// a click on a header orders the select by that column's expression, and the filter text keeps the rows in which any
// column's text contains it. Both run in SQL, so they cost what the select costs with its own order.
struct SqlGridSelect {
    // Ends in its where clause, without an order: "select ... from tb_bill a where a.status in (?, ?)".
    QString select;
    QVariantList values;
    // The order when no column is chosen, and the tie-breaker after a chosen one.
    QString defaultOrder;
    // Per shown column: the expression it is ordered by, and the expression that gives its shown text for the filter.
    QStringList orderExpressions;
    QStringList textExpressions;
};

// An SQL expression giving a money column's count of fen as its shown text ("-1.50", "0.29"), the same on SQLite and
// PostgreSQL: what a filter compares with.
QString sqlMoneyText(const QString& fenExpression);

// The grid model of a query window: the rows of a select with bound values, read from the database only as the view
// scrolls to them, under the given captions, with decimal columns right-aligned in their exact decimal text.
class QueryGridModel : public QSqlQueryModel {
    Q_OBJECT

  public:
    explicit QueryGridModel(Sql sql, QList<GridColumn> columns = {}, QObject* parent = nullptr);

    void setColumns(QList<GridColumn> columns);
    const QList<GridColumn>& columns() const { return columns_; }

    // Runs the select and shows its first rows; an error shows "数据库连接错误！", empties the grid and gives false.
    // rowCount() counts the rows read so far: a window that shows the total counts it with its own select.
    bool setStatement(const QString& statement, const QVariantList& values = {});
    // Runs a select that the database sorts and filters (see SqlGridSelect).
    bool setSqlSelect(SqlGridSelect select);
    // Keeps the rows in which any column contains text (case-insensitive); empty shows every row. Only for a select
    // set by setSqlSelect; a small grid filters through GridFilterProxy.
    bool setFilterText(const QString& text);
    QString filterText() const { return filter_; }
    // Re-runs a select set by setSqlSelect in the order of that column; -1 is the default order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    const GridColumn* decimalColumn(int section) const;
    QVariant gridData(const QModelIndex& index, int role) const;
    bool runSqlSelect();

    Sql sql_;
    QList<GridColumn> columns_;
    std::optional<SqlGridSelect> sqlSelect_;
    QString filter_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace talvane
