// Creates an empty talvane database with one administrator account.
//
//   talvane-createdb --sqlite FILE [--admin NAME] [--config DIR]
//   talvane-createdb --postgres "host=H port=P user=U dbname=D" [--admin NAME] [--config DIR]
//   ... [--demo-invoices N]   also fills the new database with a demo shop of N invoices over four years
//   talvane-createdb --upgrade (--sqlite FILE | --postgres CONNINFO)
//                             brings an existing database of an earlier version up to this program's schema
//
// The database starts with the standard retail invoice layout as its default layout.
// The administrator's password is read from the first line of standard input, so it never shows in a process
// list or a shell history. The connection string is printed, and written to DIR/config.ini with --config.

#include "connection_string.h"
#include "demo_invoices.h"
#include "layout/layout_store.h"
#include "layout/standard_layout.h"
#include "migrations.h"
#include "schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTextStream>
#include <SimpleIni.h>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

struct Options {
    std::optional<taldb::ConnectionSpec> spec;
    QString adminName = QStringLiteral("管理员");
    QString configDir;
    int64_t demoInvoices = 0;
    bool upgrade = false;
};

const char* const kUsage =
    "usage: talvane-createdb (--sqlite FILE | --postgres CONNINFO) [--admin NAME] [--config DIR]\n"
    "                        [--demo-invoices N]\n"
    "       talvane-createdb --upgrade (--sqlite FILE | --postgres CONNINFO)\n"
    "       the administrator password is read from the first line of standard input\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

int help()
{
    std::cout << "talvane-createdb: creates an empty talvane database with one administrator account and the\n"
                 "standard retail invoice layout as its default layout.\n\n"
              << kUsage
              << "\n"
                 "  --sqlite FILE        a new SQLite database file (an existing file is never overwritten)\n"
                 "  --postgres CONNINFO  the tables in an existing PostgreSQL database, e.g.\n"
                 "                       \"host=localhost port=5432 user=shop dbname=shop\"\n"
                 "  --admin NAME         the administrator's name (default 管理员)\n"
                 "  --config DIR         also write the connection string to DIR/config.ini (the folder is\n"
                 "                       created); an installed talvane reads ~/.config/talvane/config.ini\n"
                 "  --demo-invoices N    fill the database with a demo shop of N invoices over four years\n"
                 "  --upgrade            bring an existing database of an earlier version up to this version's\n"
                 "                       schema (no password is read); back the database up first\n"
                 "  -h, --help           this text\n\n"
                 "The connection string is printed on success. Exit status: 0 created, 1 failed, 2 usage error.\n";
    return 0;
}

std::optional<Options> parseArgs(QStringList args)
{
    Options options;
    options.upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--sqlite")) {
            taldb::ConnectionSpec spec;
            spec.dataSource = QFileInfo(value).absoluteFilePath();
            options.spec = spec;
        } else if (key == QLatin1String("--postgres")) {
            options.spec = taldb::specFromConninfo(value);
            if (!options.spec)
                return std::nullopt;
        } else if (key == QLatin1String("--admin")) {
            options.adminName = value;
        } else if (key == QLatin1String("--config")) {
            options.configDir = value;
        } else if (key == QLatin1String("--demo-invoices")) {
            bool ok = false;
            options.demoInvoices = value.toLongLong(&ok);
            if (!ok || options.demoInvoices < 0)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!options.spec || args.size() % 2 == 0)
        return std::nullopt;
    if (options.upgrade && (options.demoInvoices > 0 || !options.configDir.isEmpty()))
        return std::nullopt;
    return options;
}

std::optional<QString> createSqliteFile(const taldb::ConnectionSpec& spec)
{
    if (QFileInfo::exists(spec.dataSource))
        return QStringLiteral("%1 exists already; refusing to overwrite it").arg(spec.dataSource);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("create"));
    db.setDatabaseName(spec.dataSource);
    if (!db.open())
        return QStringLiteral("cannot create %1").arg(spec.dataSource);
    auto error = taldb::createSchema(db);
    db.close();
    return error;
}

std::optional<QString> createPostgresTables(const taldb::ConnectionSpec& spec)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("create"));
    db.setDatabaseName(spec.dataSource);
    db.setHostName(spec.host);
    if (spec.port > 0)
        db.setPort(spec.port);
    db.setUserName(spec.user);
    if (!db.open())
        return QStringLiteral("cannot connect to PostgreSQL database %1").arg(spec.dataSource);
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
    auto error = taldb::fillDemoShop(db, shop, [invoices](int64_t written) {
        std::cerr << "\rdemo invoices: " << written << " of " << invoices << std::flush;
    });
    std::cerr << "\n";
    db.close();
    return error;
}

bool writeConfig(const QString& dir, const QString& connectionString)
{
    const QString path = QDir(dir).filePath(QStringLiteral("config.ini"));
    if (!QDir().mkpath(dir))
        return false;
    CSimpleIniA ini(true);
    ini.LoadFile(path.toLocal8Bit().constData());
    ini.SetValue("库房管理系统", "系统配置", connectionString.toUtf8().constData());
    return ini.SaveFile(path.toLocal8Bit().constData(), false) >= 0;
}

int upgrade(const taldb::ConnectionSpec& spec)
{
    if (spec.engine == taldb::Engine::SQLite && !QFileInfo(spec.dataSource).isFile()) {
        std::cerr << "talvane-createdb: " << spec.dataSource.toStdString() << " does not exist\n";
        return 1;
    }
    if (auto error = taldb::openConnection(QStringLiteral("upgrade"), spec)) {
        std::cerr << "talvane-createdb: " << error->toStdString() << "\n";
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("upgrade"));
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
    if (app.arguments().contains(QStringLiteral("--help")) || app.arguments().contains(QStringLiteral("-h")))
        return help();
    const auto options = parseArgs(app.arguments());
    if (!options)
        return usage();
    if (options->upgrade)
        return upgrade(*options->spec);
    std::string line;
    if (!std::getline(std::cin, line) || line.empty()) {
        std::cerr << "talvane-createdb: no administrator password on standard input\n";
        return 2;
    }
    return run(*options, QString::fromStdString(line));
}
