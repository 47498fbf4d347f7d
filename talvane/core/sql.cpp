// SPDX-License-Identifier: MIT
#include "sql.h"

#include "prompt_service.h"

namespace talvane {

// Only the connection's name is kept; database() looks it up again for each statement without
// opening it.
Sql::Sql(const QSqlDatabase& db, PromptService& prompt, QWidget* parent)
    : connectionName_(db.connectionName()), prompt_(&prompt), parent_(parent)
{
}

std::optional<QSqlQuery> Sql::select(const QString& statement, const QVariantList& values, Cursor cursor) const
{
    return run(statement, values, cursor, QStringLiteral("数据库连接错误！"));
}

bool Sql::execute(const QString& statement, const QVariantList& values) const
{
    return run(statement, values, Cursor::ForwardOnly, QStringLiteral("数据库连接错误")).has_value();
}

std::optional<QVariant> Sql::scalar(const QString& statement, const QVariantList& values) const
{
    auto query = select(statement, values);
    if (!query)
        return std::nullopt;
    return query->next() ? query->value(0) : QVariant();
}

Sql Sql::quiet() const
{
    // The copy shares connection, prompt and parent; only reporting differs, and this helper keeps
    // its messages.
    Sql copy = *this;
    copy.reportErrors_ = false;
    return copy;
}

std::optional<QSqlQuery> Sql::run(const QString& statement, const QVariantList& values, Cursor cursor,
                                  const QString& failure) const
{
    QSqlQuery query(database());
    // The cursor mode is set before the query is prepared and executed, as Qt needs for it to take
    // effect.
    query.setForwardOnly(cursor == Cursor::ForwardOnly);
    // Engines that keep decimals exactly (PostgreSQL's numeric) then hand them over as text, not as a double.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // A failed prepare still binds the values but skips exec; either failure gives none.
    bool ok = query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok) {
        if (reportErrors_)
            prompt_->error(parent_, failure);
        return std::nullopt;
    }
    // The returned query has been executed and sits before its first row.
    return query;
}

} // namespace talvane
