#include "query_grid_model.h"

#include "decimal_sql.h"

namespace talvane {

QueryGridModel::QueryGridModel(Sql sql, QList<GridColumn> columns, QObject* parent)
    : QSqlQueryModel(parent), sql_(std::move(sql)), columns_(std::move(columns))
{
}

void QueryGridModel::setColumns(QList<GridColumn> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

bool QueryGridModel::setStatement(const QString& statement, const QVariantList& values)
{
    auto query = sql_.select(statement, values, Cursor::Scrollable);
    if (!query) {
        clear();
        return false;
    }
    setQuery(std::move(*query));
    return true;
}

const GridColumn* QueryGridModel::decimalColumn(int section) const
{
    if (section < 0 || section >= columns_.size() || !columns_[section].isDecimal())
        return nullptr;
    return &columns_[section];
}

QVariant QueryGridModel::data(const QModelIndex& index, int role) const
{
    const GridColumn* column = decimalColumn(index.column());
    if (!column || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return QSqlQueryModel::data(index, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const QVariant value = QSqlQueryModel::data(index, Qt::DisplayRole);
    // An empty cell stays empty rather than reading as 0.00; a value that is no whole count of minor units is never
    // shown as if it were one.
    if (value.isNull())
        return QString();
    return taldb::textFromSqlValue(value, column->table, column->column, column->decimals).value_or(QString());
}

QVariant QueryGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size())
        return columns_[section].caption;
    return QSqlQueryModel::headerData(section, orientation, role);
}

} // namespace talvane
