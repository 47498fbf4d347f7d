// SPDX-License-Identifier: MIT
// Creates an empty talvane database with one administrator account.
//
//   talvane-createdb --help | --version
//   talvane-createdb --sqlite FILE [--admin NAME] [--config DIR]
//   talvane-createdb --postgres "host=H port=P user=U dbname=D" [--admin NAME] [--config DIR]
//   ... [--demo-invoices N]   also fills the new database with a demo shop of N invoices over four years
//   talvane-createdb --upgrade (--sqlite FILE | --postgres CONNINFO)
//                             brings an existing database of an earlier version up to this program's schema
//
// The database starts with the standard retail invoice layout as its default layout.
// The administrator's password is read from the first line of standard input, so it never shows in a process
// list or a shell history. The connection string is printed, and written to DIR/config.ini with --config.

#include "command_line.h"
#include "connection_string.h"
#include "demo_invoices.h"
#include "layout/layout_store.h"
#include "layout/standard_layout.h"
#include "migrations.h"
#include "schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTextStream>
#include <SimpleIni.h>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

namespace {

// Parses the command line into Options, then either upgrades an existing database's schema or
// creates a new database step by step. Creation runs createSqliteFile or createPostgresTables,
// then addAdministrator, addStandardLayout and, when asked, addDemoShop. Each step opens its own
// named connection and closes it, and the first error skips the rest. Only after every step
// succeeds is the connection string built, written to config.ini when --config is given, and
// printed. optionsFrom turns each option conflict into a usage error before any database is
// touched, and the password line is read only when creating.
struct Options {
    // Set on every path where optionsFrom returns Options, so run and upgrade dereference it
    // without a check.
    std::optional<taldb::ConnectionSpec> spec;
    // Kept when --admin is absent.
    QString adminName = QStringLiteral("管理员");
    QString configDir;
    // 0 means no demo shop; optionsFrom rejects negatives and text that is not a whole number.
    int64_t demoInvoices = 0;
    bool upgrade = false;
};

// Every option of the tool, in the order --help lists them.
struct OptionSet {
    QCommandLineOption sqlite{QStringLiteral("sqlite"),
                              QStringLiteral("A new SQLite database file (an existing file is never overwritten)."),
                              QStringLiteral("FILE")};
    QCommandLineOption postgres{
        QStringLiteral("postgres"),
        QStringLiteral("The tables in an existing PostgreSQL database, as a libpq connection string, e.g. "
                       "\"host=localhost port=5432 user=shop dbname=shop\"."),
        QStringLiteral("CONNINFO")};
    QCommandLineOption admin{QStringLiteral("admin"), QStringLiteral("The administrator's name (default 管理员)."),
                             QStringLiteral("NAME")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Also write the connection string to DIR/config.ini (the folder is "
                                             "created); an installed talvane reads ~/.config/talvane/config.ini."),
                              QStringLiteral("DIR")};
    QCommandLineOption demoInvoices{QStringLiteral("demo-invoices"),
                                    QStringLiteral("Fill the database with a demo shop of N invoices over four years."),
                                    QStringLiteral("N")};
    QCommandLineOption upgrade{QStringLiteral("upgrade"),
                               QStringLiteral("Bring an existing database of an earlier version up to this version's "
                                              "schema (no password is read); back the database up first.")};

    void addTo(QCommandLineParser& parser) const
    {
        parser.addOptions({sqlite, postgres, admin, config, demoInvoices, upgrade});
    }
};

const char* const kDescription =
    "Creates an empty talvane database with one administrator account and the standard retail invoice layout as\n"
    "its default layout. Exactly one of --sqlite and --postgres names the database. The administrator's password\n"
    "is read from the first line of standard input. The connection string is printed on success.\n"
    "With --upgrade it brings an existing database up to this version's schema instead.\n"
    "Exit status: 0 created (or upgraded), 1 failed, 2 usage error.";

// The options as given, or the reason they cannot be used.
std::variant<Options, QString> optionsFrom(const QCommandLineParser& parser, const OptionSet& set)
{
    Options options;
    // Equal means both options or neither were given, and either case is a usage error.
    if (parser.isSet(set.sqlite) == parser.isSet(set.postgres))
        return QStringLiteral("name the database with exactly one of --sqlite FILE and --postgres CONNINFO");
    // Only the first stray word is named: "--sqlite a.db extra" reports "extra".
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
    if (parser.isSet(set.sqlite)) {
        taldb::ConnectionSpec spec;
        // Made absolute so the spec names the same file whatever working directory later reads the
        // connection string.
        spec.dataSource = QFileInfo(parser.value(set.sqlite)).absoluteFilePath();
        options.spec = spec;
    } else {
        QString problem;
        options.spec = taldb::specFromConninfo(parser.value(set.postgres), &problem);
        if (!options.spec)
            return QStringLiteral("--postgres: %1").arg(problem);
    }
    if (parser.isSet(set.admin))
        options.adminName = parser.value(set.admin);
    options.configDir = parser.value(set.config);
    if (parser.isSet(set.demoInvoices)) {
        bool ok = false;
        // ok is false for text such as "12abc"; "-5" parses with ok true but fails the second
        // test; "0" passes and later means no demo shop.
        options.demoInvoices = parser.value(set.demoInvoices).toLongLong(&ok);
        if (!ok || options.demoInvoices < 0)
            return QStringLiteral("--demo-invoices needs a whole number of 0 or more");
    }
    options.upgrade = parser.isSet(set.upgrade);
    // These options only shape a new database, so they are refused with --upgrade; a
    // --demo-invoices of 0 is let through because it changes nothing.
    if (options.upgrade && (options.demoInvoices > 0 || !options.configDir.isEmpty() || parser.isSet(set.admin)))
        return QStringLiteral("--upgrade takes only the database (--sqlite or --postgres)");
    return options;
}

std::optional<QString> createSqliteFile(const taldb::ConnectionSpec& spec)
{
    // Opening a missing SQLite file creates it, so this test keeps the tool from adopting a file
    // that is already there.
    if (QFileInfo::exists(spec.dataSource))
        return QStringLiteral("%1 exists already; refusing to overwrite it").arg(spec.dataSource);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("create"));
    db.setDatabaseName(spec.dataSource);
    if (!db.open())
        return QStringLiteral("cannot create %1").arg(spec.dataSource);
    // The connection closes whether or not createSchema succeeded, and its error, if any, is what
    // the caller receives.
    auto error = taldb::createSchema(db);
    db.close();
    return error;
}

std::optional<QString> createPostgresTables(const taldb::ConnectionSpec& spec)
{
    // There is no existence test here: the PostgreSQL database must already exist, and
    // createSchema adds the tables to it.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("create"));
    taldb::applyPostgresSpec(db, spec);
    if (!db.open())
        return QStringLiteral("cannot connect to the PostgreSQL database %1: %2")
            .arg(taldb::libpqConninfo(spec), db.lastError().text());
    auto error = taldb::createSchema(db);
    db.close();
    return error;
}

std::optional<QString> addAdministrator(const taldb::ConnectionSpec& spec, const QString& name, const QString& password)
{
    if (auto error = taldb::openConnection(QStringLiteral("admin"), spec))
        return error;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("admin"));
    auto error = taldb::addOperator(db, 1, name, password, 1);
    db.close();
    return error;
}

// The standard retail form as the first named layout and as the default, so that invoices print before the
// shop has measured its own forms in the layout designer.
std::optional<QString> addStandardLayout(const taldb::ConnectionSpec& spec)
{
    if (auto error = taldb::openConnection(QStringLiteral("layout"), spec))
        return error;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("layout"));
    const invlayout::PrintLayout layout = invlayout::standardRetailLayout();
    invlayout::LayoutWrite write = invlayout::insertLayout(db, layout);
    // The default is set only after the insert succeeded, so a failed insert's error is the one
    // returned.
    if (write.ok())
        write = invlayout::setDefaultLayout(db, layout);
    db.close();
    return write.ok() ? std::nullopt : std::optional<QString>(write.error);
}

std::optional<QString> addDemoShop(const taldb::ConnectionSpec& spec, int64_t invoices)
{
    if (auto error = taldb::openConnection(QStringLiteral("demo"), spec))
        return error;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("demo"));
    taldb::DemoShop shop;
    shop.invoices = invoices;
    // The callback rewrites one line on standard error with a carriage return, e.g. "demo
    // invoices: 500 of 2000"; the newline after fillDemoShop ends that line whether or not filling
    // failed.
    auto error = taldb::fillDemoShop(db, shop, [invoices](int64_t written) {
        std::cerr << "\rdemo invoices: " << written << " of " << invoices << std::flush;
    });
    std::cerr << "\n";
    db.close();
    return error;
}

bool writeConfig(const QString& dir, const QString& connectionString)
{
    // The folder and any missing parents are made before the file is read or written.
    const QString path = QDir(dir).filePath(QStringLiteral("config.ini"));
    if (!QDir().mkpath(dir))
        return false;
    // true makes SimpleIni handle the text as UTF-8, which the section and key names below need.
    CSimpleIniA ini(true);
    if (QFileInfo::exists(path) && ini.LoadFile(QFile::encodeName(path).constData()) < 0)
        return false; // rewriting it would lose the entries that could not be read
    // Only this one key is set; any other entries loaded above are written back as they were.
    ini.SetValue("库房管理系统", "系统配置", connectionString.toUtf8().constData());
    std::string text;
    // false leaves the UTF-8 byte-order mark out of the saved text.
    if (ini.Save(text, false) < 0)
        return false;
    // Replaced whole or not at all: a full disk leaves the old file.
    QSaveFile file(path);
    // Unbuffered, so that a full disk fails the write rather than being lost while commit() flushes.
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           file.commit();
}

int upgrade(const taldb::ConnectionSpec& spec)
{
    // Opening a missing SQLite file would create an empty one, so a missing file is refused first;
    // PostgreSQL needs no such test.
    if (spec.engine == taldb::Engine::SQLite && !QFileInfo(spec.dataSource).isFile()) {
        std::cerr << "talvane-createdb: " << spec.dataSource.toStdString() << " does not exist\n";
        return 1;
    }
    if (auto error = taldb::openConnection(QStringLiteral("upgrade"), spec)) {
        std::cerr << "talvane-createdb: " << error->toStdString() << "\n";
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("upgrade"));
    // Read before upgradeSchema changes the schema, so the final line shows the old version next
    // to kSchemaVersion, e.g. "schema version 3 -> 5".
    const taldb::VersionRead before = taldb::schemaVersion(db);
    const auto error =
        taldb::upgradeSchema(db, [](int version) { std::cerr << "upgrading to schema version " << version << "\n"; });
    db.close();
    if (error) {
        std::cerr << "talvane-createdb: " << error->toStdString() << "\n";
        return 1;
    }
    std::cout << "schema version " << before.version << " -> " << taldb::kSchemaVersion << "\n";
    return 0;
}

int run(const Options& options, const QString& password)
{
    const taldb::ConnectionSpec& spec = *options.spec;
    // Each later step runs only while error is empty, so error ends up holding the first failure.
    auto error = spec.engine == taldb::Engine::SQLite ? createSqliteFile(spec) : createPostgresTables(spec);
    if (!error)
        error = addAdministrator(spec, options.adminName, password);
    if (!error)
        error = addStandardLayout(spec);
    if (!error && options.demoInvoices > 0)
        error = addDemoShop(spec, options.demoInvoices);
    if (error) {
        std::cerr << "talvane-createdb: " << error->toStdString() << "\n";
        return 1;
    }
    // config.ini is written only after every database step succeeded. If writing it fails, the
    // database stays as created, but the connection string is not printed.
    const QString connectionString = taldb::buildConnectionString(spec);
    if (!options.configDir.isEmpty() && !writeConfig(options.configDir, connectionString)) {
        std::cerr << "talvane-createdb: cannot write config.ini in " << options.configDir.toStdString() << "\n";
        return 1;
    }
    std::cout << connectionString.toStdString() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvane-createdb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVANE_VERSION));
    QCommandLineParser parser;
    taldb::prepareParser(parser, QString::fromUtf8(kDescription));
    const OptionSet set;
    set.addTo(parser);
    if (const std::optional<int> status = taldb::answerHelpOrVersion(parser, argc, argv))
        return *status;
    if (const std::optional<int> status = taldb::rejectBadArguments(parser, QCoreApplication::arguments()))
        return *status;
    const auto parsed = optionsFrom(parser, set);
    if (const QString* error = std::get_if<QString>(&parsed)) {
        std::cerr << "talvane-createdb: " << error->toStdString() << "\nTry 'talvane-createdb --help' for more "
                  << "information.\n";
        return taldb::kExitUsage;
    }
    const Options& options = std::get<Options>(parsed);
    // --upgrade returns before standard input is read, so it needs no password.
    if (options.upgrade)
        return upgrade(*options.spec);
    std::string line;
    // std::getline drops the newline, and end of input or an empty first line is a usage error.
    // The line is not trimmed, so leading or trailing spaces belong to the password.
    if (!std::getline(std::cin, line) || line.empty()) {
        std::cerr << "talvane-createdb: no administrator password on standard input\n";
        return taldb::kExitUsage;
    }
    return run(options, QString::fromStdString(line));
}
