// SPDX-License-Identifier: MIT
// Start-up on a database of an earlier schema version: the program upgrades it when its role owns the tables, and
// otherwise ends before the login, naming the command that the database's administrator runs.
#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "connection_string.h"
#include "masterdata/schema_upgrade.h"
#include "migrations.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// The counters' role with the rights db/roles/counter-grants.sql gives it, granted by the test server's user, which
// made the tables and so owns them.
void grantCounterRole(QSqlDatabase& owner)
{
    QSqlQuery q(owner);
    if (!q.exec(QStringLiteral("select 1 from pg_roles where rolname = 'talvane_counter'")) || !q.next()) {
        ASSERT_TRUE(q.exec(QStringLiteral("create role talvane_counter login"))) << q.lastError().text().toStdString();
    }
    QFile grants(QStringLiteral(COUNTER_GRANTS_SQL));
    ASSERT_TRUE(grants.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(grants.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(QStringLiteral("--")))
            continue;
        ASSERT_TRUE(q.exec(line)) << line.toStdString() << ": " << q.lastError().text().toStdString();
    }
}

enum class Role { SQLiteFile, PostgresOwner, PostgresCounter };

class SchemaUpgradeAtStart : public ::testing::TestWithParam<Role> {
  protected:
    void SetUp() override
    {
        const bool postgres = GetParam() != Role::SQLiteFile;
        ASSERT_NO_FATAL_FAILURE(
            makeFreshDatabase(postgres ? taldb::Engine::PostgreSQL : taldb::Engine::SQLite, dir_, ownerString_));
        if (IsSkipped())
            return;
        auto spec = taldb::parseConnectionString(ownerString_);
        ASSERT_TRUE(spec);
        {
            // A database the program of version 2 left: its summary is the one that version made.
            QSqlDatabase owner = QSqlDatabase::addDatabase(
                postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), QStringLiteral("owner"));
            if (postgres)
                taldb::applyPostgresSpec(owner, *spec);
            else
                owner.setDatabaseName(spec->dataSource);
            ASSERT_TRUE(owner.open()) << owner.lastError().text().toStdString();
            QSqlQuery q(owner);
            ASSERT_TRUE(q.exec(QStringLiteral("update tb_schema_version set version = 2")));
            if (GetParam() == Role::PostgresCounter) {
                ASSERT_NO_FATAL_FAILURE(grantCounterRole(owner));
            }
            owner.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("owner"));
        ownerUser_ = spec->user;
        if (GetParam() == Role::PostgresCounter)
            spec->user = QStringLiteral("talvane_counter");
        ASSERT_TRUE(t_.data.storeConnectionString(taldb::buildConnectionString(*spec)));
    }

    int version() const { return taldb::schemaVersion(t_.data.database()).version; }

    QTemporaryDir dir_;
    QString ownerString_;
    QString ownerUser_;
    TestServices t_{dir_.path()};
    WindowRegistry registry_;
};

TEST_P(SchemaUpgradeAtStart, AnOlderDatabaseIsUpgradedByItsOwnerAndOtherwiseTheProgramEndsNamingTheCommand)
{
    if (IsSkipped())
        return;
    registerWindows(registry_);
    TMainForm main(t_.services, t_.session, registry_);
    // The operator turns the login away: what counts is whether it was offered at all.
    if (GetParam() != Role::PostgresCounter)
        t_.dialogs.expect(QStringLiteral("frmlog"), [](QDialog&) {});
    startProgram(t_.services, t_.session, main);

    if (GetParam() != Role::PostgresCounter) {
        EXPECT_EQ(version(), taldb::kSchemaVersion);
        EXPECT_EQ(t_.dialogs.shown, QStringList{QStringLiteral("frmlog")});
        ASSERT_EQ(t_.prompt.messages.size(), 1);
        EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("数据库已升级到结构版本")))
            << t_.prompt.messages[0].toStdString();
        return;
    }
    // The counter's role may not change the tables: nothing is changed, the login never shows, and the message
    // names the owner's command, which the administrator can copy as it stands.
    EXPECT_EQ(version(), 2);
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    const QString message = t_.prompt.messages[0];
    auto owner = taldb::parseConnectionString(ownerString_);
    ASSERT_TRUE(owner);
    const QString command =
        QStringLiteral("talvane-createdb --upgrade --postgres \"%1\"").arg(taldb::libpqConninfo(*owner));
    EXPECT_TRUE(message.contains(command)) << message.toStdString() << "\nwanted: " << command.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("talvane_counter"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("不能使用"))) << message.toStdString();
    EXPECT_TRUE(t_.dialogs.shown.isEmpty()) << "the program went on to the login";
}

std::string roleLabel(const ::testing::TestParamInfo<Role>& info)
{
    switch (info.param) {
    case Role::SQLiteFile:
        return "SQLiteFile";
    case Role::PostgresOwner:
        return "PostgresOwner";
    case Role::PostgresCounter:
        return "PostgresCounter";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Roles, SchemaUpgradeAtStart,
                         ::testing::Values(Role::SQLiteFile, Role::PostgresOwner, Role::PostgresCounter), roleLabel);

} // namespace
