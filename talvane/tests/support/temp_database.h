// SPDX-License-Identifier: MIT
#pragma once

#include "connection_string.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// The public tables of the PostgreSQL test database made anew, with one administrator "管理员" / "secret".
inline void makePostgresDatabase(const taldb::ConnectionSpec& spec)
{
    const QString name = QStringLiteral("postgres_fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(spec.host);
        db.setPort(spec.port);
        db.setUserName(spec.user);
        db.setDatabaseName(spec.dataSource);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery drop(db);
        for (const QString& table : taldb::tableNames())
            drop.exec(QStringLiteral("drop table if exists %1 cascade").arg(table));
        ASSERT_EQ(taldb::createSchema(db), std::nullopt);
        ASSERT_EQ(taldb::addOperator(db, 1, QStringLiteral("管理员"), QStringLiteral("secret"), 1), std::nullopt);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A fresh database with the schema and one administrator, as a connection string: a SQLite file in dir, or the
// public tables of the PostgreSQL test database made anew. Without TALVANE_PG_TEST a PostgreSQL run is skipped
// (the caller checks IsSkipped()).
inline void makeFreshDatabase(taldb::Engine engine, const QTemporaryDir& dir, QString& connectionString)
{
    if (engine == taldb::Engine::SQLite) {
        connectionString = sqliteConnectionString(createSqliteDatabase(dir));
        return;
    }
    const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
    if (conninfo.isEmpty())
        GTEST_SKIP() << "TALVANE_PG_TEST not set";
    const auto spec = taldb::specFromConninfo(conninfo);
    ASSERT_TRUE(spec);
    ASSERT_NO_FATAL_FAILURE(makePostgresDatabase(*spec));
    connectionString = taldb::buildConnectionString(*spec);
}

} // namespace talvane::fixtures
