#pragma once

#include "connection_string.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QTemporaryDir>

namespace talvane::fixtures {

// A fresh SQLite database file with the schema and one administrator "管理员" / "secret".
inline QString createSqliteDatabase(const QTemporaryDir& dir, const QString& fileName = QStringLiteral("talvane.db"))
{
    const QString path = dir.filePath(fileName);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        db.open();
        taldb::createSchema(db);
        taldb::addOperator(db, 1, QStringLiteral("管理员"), QStringLiteral("secret"), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return path;
}

inline QString sqliteConnectionString(const QString& path)
{
    taldb::ConnectionSpec spec;
    spec.dataSource = path;
    return taldb::buildConnectionString(spec);
}

} // namespace talvane::fixtures
