// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QWidget>
#include <optional>

namespace talvane {

class PromptService;

// How the rows of a select are walked: once from first to last (lists read in a loop), or freely (grid models).
enum class Cursor { ForwardOnly, Scrollable };

// A window's way to the database: one connection, statements whose values are always bound as parameters, and
// database errors shown to the operator over the window. The connection is found by its name at every statement,
// so a helper made before the database settings were changed uses the connection as it is now. Copies are cheap.
class Sql {
  public:
    Sql(const QSqlDatabase& db, PromptService& prompt, QWidget* parent = nullptr);

    // The executed select, before its first row; none after an error, which shows "数据库连接错误！".
    std::optional<QSqlQuery> select(const QString& statement, const QVariantList& values = {},
                                    Cursor cursor = Cursor::ForwardOnly) const;
    // Runs a statement that returns no rows; false after an error, which shows "数据库连接错误".
    bool execute(const QString& statement, const QVariantList& values = {}) const;
    // The first column of the first row, or an invalid QVariant when there is no row (a NULL value is valid but
    // null); none after an error, which shows "数据库连接错误！".
    std::optional<QVariant> scalar(const QString& statement, const QVariantList& values = {}) const;

    // The same helper without messages, for a caller that reports a failure in its own words.
    Sql quiet() const;

    QSqlDatabase database() const { return QSqlDatabase::database(connectionName_, false); }
    PromptService& prompt() const { return *prompt_; }
    QWidget* parent() const { return parent_; }

  private:
    std::optional<QSqlQuery> run(const QString& statement, const QVariantList& values, Cursor cursor,
                                 const QString& failure) const;

    QString connectionName_;
    PromptService* prompt_;
    QPointer<QWidget> parent_;
    bool reportErrors_ = true;
};

} // namespace talvane
