#pragma once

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

    bool isDecimal() const { return !table.isEmpty(); }

    static GridColumn text(const QString& caption) { return {caption, {}, {}, {}}; }
    static GridColumn decimal(const QString& caption, const QString& table, const QString& column,
                              std::optional<int> decimals = std::nullopt)
    {
        return {caption, table, column, decimals};
    }
};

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

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    const GridColumn* decimalColumn(int section) const;

    Sql sql_;
    QList<GridColumn> columns_;
};

} // namespace talvane
