// SPDX-License-Identifier: MIT
#include "query_grid_model.h"

#include "decimal_sql.h"
#include "scaled_columns.h"

namespace talvane {

QString sqlMoneyText(const QString& x)
{
    // Worked values: -150 gives "-" "1" "." "" "50", that is "-1.50"; 5 gives "0.05"; 29 gives
    // "0.29"; null gives ''. With an integer expression, / truncates, so the whole part and the
    // two fen digits come out exact.
    return QStringLiteral("(case when %1 is null then '' else (case when %1 < 0 then '-' else '' end) || "
                          "cast(abs(%1) / 100 as text) || '.' || (case when abs(%1) % 100 < 10 then '0' else '' end) "
                          "|| cast(abs(%1) % 100 as text) end)")
        .arg(x);
}

QueryGridModel::QueryGridModel(Sql sql, QList<GridColumn> columns, QObject* parent)
    : QSqlQueryModel(parent), sql_(std::move(sql)), columns_(std::move(columns))
{
}

void QueryGridModel::setColumns(QList<GridColumn> columns)
{
    // The reset around the swap makes views re-read every caption and cell role under the new
    // columns.
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

bool QueryGridModel::setStatement(const QString& statement, const QVariantList& values)
{
    auto query = sql_.select(statement, values, Cursor::Scrollable);
    if (!query) {
        // On failure the previous rows are dropped, so no stale result stays on screen.
        clear();
        return false;
    }
    setQuery(std::move(*query));
    return true;
}

const GridColumn* QueryGridModel::decimalColumn(int section) const
{
    // Out-of-range sections and non-decimal columns both give null, so callers need test only the
    // pointer.
    if (section < 0 || section >= columns_.size() || !columns_[section].isDecimal())
        return nullptr;
    return &columns_[section];
}

bool QueryGridModel::setSqlSelect(SqlGridSelect select)
{
    sqlSelect_ = std::move(select);
    return runSqlSelect();
}

bool QueryGridModel::setFilterText(const QString& text)
{
    filter_ = text.trimmed();
    // With no SQL select, the text is only stored and the call succeeds; such rows are filtered
    // elsewhere.
    return !sqlSelect_ || runSqlSelect();
}

void QueryGridModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    // Without an SQL select, the column and order are only recorded and the rows keep their order.
    if (sqlSelect_)
        runSqlSelect();
}

namespace {

// The operator's text as a LIKE pattern that matches it literally anywhere in a value.
QString containsPattern(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        // Backslash, % and _ are escaped with a backslash to match the "escape '\\'" clause; "5%_"
        // becomes "%5\%\_%".
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    // Lowercased to match the lower(...) applied to each column's text, which makes the match
    // case-insensitive.
    return QLatin1Char('%') + escaped.toLower() + QLatin1Char('%');
}

} // namespace

bool QueryGridModel::runSqlSelect()
{
    // Callers reach this only when sqlSelect_ holds a value.
    const SqlGridSelect& s = *sqlSelect_;
    QString statement = s.select;
    QVariantList values = s.values;
    // The filter is joined with "and", which is why the select must end in its where clause.
    if (!filter_.isEmpty() && !s.textExpressions.isEmpty()) {
        QStringList anyColumn;
        for (const QString& expression : s.textExpressions) {
            anyColumn << QStringLiteral("lower(%1) like ? escape '\\'").arg(expression);
            // Each ? takes its own copy of the pattern, appended in the same order as the
            // placeholders.
            values << containsPattern(filter_);
        }
        statement += QStringLiteral(" and (") + anyColumn.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    QStringList order;
    // A column with no order expression, -1 among them, adds no chosen order, and the default
    // order alone applies.
    if (sortColumn_ >= 0 && sortColumn_ < s.orderExpressions.size())
        order << s.orderExpressions[sortColumn_] +
                     (sortOrder_ == Qt::DescendingOrder ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    // Worked example: column 1 descending, expression "a.amount", default "a.id" gives " order by
    // a.amount desc, a.id".
    if (!s.defaultOrder.isEmpty())
        order << s.defaultOrder;
    if (!order.isEmpty())
        statement += QStringLiteral(" order by ") + order.join(QStringLiteral(", "));
    return setStatement(statement, values);
}

QVariant QueryGridModel::data(const QModelIndex& index, int role) const
{
    if (role == GridKindRole)
        return index.column() < columns_.size() ? static_cast<int>(columns_[index.column()].kind())
                                                : static_cast<int>(GridKind::Text);
    if (role == GridSortRole || role == GridDecimalsRole)
        return gridData(index, role);
    // A number column is right-aligned, but its display text passes through as stored.
    if (role == Qt::TextAlignmentRole && index.column() < columns_.size() && columns_[index.column()].isNumber)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const GridColumn* column = decimalColumn(index.column());
    // For a decimal column, only display and alignment are handled here; every other role reads
    // the raw query value.
    if (!column || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return QSqlQueryModel::data(index, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    const QVariant value = QSqlQueryModel::data(index, Qt::DisplayRole);
    // An empty cell stays empty rather than reading as 0.00; a value that is no whole count of minor units is never
    // shown as if it were one.
    if (value.isNull())
        return QString();
    // When the conversion yields no text, the cell shows empty.
    return taldb::textFromSqlValue(value, column->table, column->column, column->decimals).value_or(QString());
}

QVariant QueryGridModel::gridData(const QModelIndex& index, int role) const
{
    const GridColumn* column = index.column() < columns_.size() ? &columns_[index.column()] : nullptr;
    const QVariant raw = QSqlQueryModel::data(index, Qt::DisplayRole);
    // The decimals shown: the column's own setting, else the scale recorded for its table and
    // column, else 0; nothing at all for a non-decimal column.
    if (role == GridDecimalsRole) {
        if (!column || !column->isDecimal())
            return {};
        return column->decimals ? *column->decimals : taldb::columnScale(column->table, column->column).value_or(0);
    }
    // Decimal columns sort by the stored integer count of minor units, so 150 sorts after 29
    // whatever their text; an empty cell keeps a null key.
    if (column && column->isDecimal())
        return raw.isNull() ? QVariant() : QVariant(raw.toLongLong());
    if (column && column->isDate)
        return gridDateTime(raw.toString());
    if (column && column->isNumber) {
        const auto key = gridDecimalKey(raw.toString(), 6);
        // A text that gives no numeric key sorts as null.
        return key ? QVariant(*key) : QVariant();
    }
    // Whole numbers the database hands over as numbers (operator numbers) sort by value, not as text.
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return raw.toLongLong();
    default:
        return raw.toString();
    }
}

QVariant QueryGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal captions within the column list are replaced; other sections fall back to
    // the query's own header.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size())
        return columns_[section].caption;
    return QSqlQueryModel::headerData(section, orientation, role);
}

} // namespace talvane
