// SPDX-License-Identifier: MIT
// Sets up a chain of shops on PostgreSQL's logical replication.
//
//   talvane-chain publish --postgres SHOP_CONNINFO --password-file FILE [--wal-keep SIZE]
//   talvane-chain head-office --postgres HEAD_OFFICE_CONNINFO [--password-file FILE]
//   talvane-chain add-shop --postgres HEAD_OFFICE_CONNINFO --shop NAME --shop-conninfo SHOP_CONNINFO
//
// Both databases are talvane databases made by talvane-createdb. Passwords are read from the first line of a file,
// never from the command line, and only their SCRAM verifiers are sent to the server.

#include "chain_setup.h"
#include "command_line.h"
#include "connection_string.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QSqlDatabase>
#include <iostream>
#include <optional>

namespace {

// Parses one of three commands, opens a superuser connection named "chain" from --postgres, and
// hands the work to the chain setup routines, which fill a Report. main checks the command word
// and the options each command needs before anything connects. runCommand then reads a password
// file where one is needed, turns the password into a verifier through the open connection, and
// calls preparePublishing, prepareHeadOffice or addShop. finish prints the report's lines whatever
// the outcome and maps the routine's optional error to the exit status. Bad usage exits through
// usage, and failures at run time exit with kExitFailed.
struct OptionSet {
    QCommandLineOption postgres{QStringLiteral("postgres"),
                                QStringLiteral("The database to set up (publish: the shop's; head-office and add-shop: "
                                               "head office's), as a libpq connection string of a superuser."),
                                QStringLiteral("CONNINFO")};
    QCommandLineOption passwordFile{
        QStringLiteral("password-file"),
        QStringLiteral("publish: the password of the replication role; head-office: the password of the role that "
                       "only reads (optional). The first line of FILE; keep the file readable by its owner only."),
        QStringLiteral("FILE")};
    // The fourth argument is the default, so parser.value returns "20GB" when --wal-keep is
    // absent; the text reaches preparePublishing without being checked here.
    QCommandLineOption walKeep{QStringLiteral("wal-keep"),
                               QStringLiteral("publish: the most WAL the shop keeps for a head office that is away "
                                              "(max_slot_wal_keep_size, default 20GB)."),
                               QStringLiteral("SIZE"), QStringLiteral("20GB")};
    QCommandLineOption shop{QStringLiteral("shop"),
                            QStringLiteral("add-shop: the shop's name (lower-case letters, digits and _)."),
                            QStringLiteral("NAME")};
    // Only the add-shop branch of runCommand parses this, so publish and head-office ignore it
    // even when it is given.
    QCommandLineOption shopConninfo{
        QStringLiteral("shop-conninfo"),
        QStringLiteral("add-shop: the shop's database as head office's server reaches it, user talvane_chain; the "
                       "password is taken from the password file (~/.pgpass) of head office's server."),
        QStringLiteral("CONNINFO")};
};

const char* const kDescription =
    "Sets up a chain of shops on PostgreSQL's logical replication. Commands:\n"
    "  publish      make a shop's database publish its invoices, lines, daily summary and taxpayers\n"
    "  head-office  make a talvane database head office's, ready to subscribe to shops\n"
    "  add-shop     subscribe head office to one shop\n"
    "Exit status: 0 done, 1 failed, 2 usage error.";

// Writes the problem and a pointer to --help on standard error and returns kExitUsage, so callers
// can return its result directly.
int usage(const QString& problem)
{
    std::cerr << "talvane-chain: " << problem.toStdString() << "\nTry 'talvane-chain --help' for more information.\n";
    return taldb::kExitUsage;
}

// The first line of the file, or nullopt with the reason said.
std::optional<QString> readPassword(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "talvane-chain: cannot read " << path.toStdString() << "\n";
        return std::nullopt;
    }
    // Only a warning: a password file that group or others can read is still used.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        std::cerr << "talvane-chain: warning: " << path.toStdString() << " can be read by others\n";
    // readLine keeps the newline, which trimmed() drops along with any leading or trailing blanks;
    // a file of several lines yields only its first.
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty()) {
        std::cerr << "talvane-chain: " << path.toStdString() << " holds no password\n";
        return std::nullopt;
    }
    return line;
}

// The report's lines are printed even when error is set, so the steps done before a failure still
// show; the restart hint appears only on success.
int finish(const std::optional<QString>& error, const taldb::chain::Report& report)
{
    for (const QString& line : report.lines)
        std::cout << line.toStdString() << "\n";
    if (error) {
        std::cerr << "talvane-chain: " << error->toStdString() << "\n";
        return taldb::kExitFailed;
    }
    if (report.restartNeeded)
        std::cout << "restart the PostgreSQL server, then run this command again to check\n";
    return taldb::kExitOk;
}

int runCommand(const QString& command, const QCommandLineParser& parser, const OptionSet& set)
{
    QString problem;
    // The conninfo is checked before connecting, so a malformed string ends as a usage error
    // rather than a failed connection.
    const auto spec = taldb::specFromConninfo(parser.value(set.postgres), &problem);
    if (!spec)
        return usage(QStringLiteral("--postgres: %1").arg(problem));
    // openConnection returns error text on failure and nothing on success, after which the
    // connection is fetched by its name "chain".
    if (auto error = taldb::openConnection(QStringLiteral("chain"), *spec)) {
        std::cerr << "talvane-chain: " << error->toStdString() << "\n";
        return taldb::kExitFailed;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("chain"));
    taldb::chain::Report report;
    if (command == QLatin1String("publish")) {
        if (!parser.isSet(set.passwordFile))
            return usage(QStringLiteral("publish needs --password-file"));
        const auto password = readPassword(parser.value(set.passwordFile));
        if (!password)
            return taldb::kExitFailed;
        const QString verifier =
            taldb::chain::passwordVerifier(db, QString::fromLatin1(taldb::chain::kReplicationRole), *password);
        return finish(taldb::chain::preparePublishing(db, verifier, parser.value(set.walKeep), report), report);
    }
    if (command == QLatin1String("head-office")) {
        // Stays empty when no --password-file is given, and prepareHeadOffice receives that empty
        // verifier.
        QString verifier;
        if (parser.isSet(set.passwordFile)) {
            const auto password = readPassword(parser.value(set.passwordFile));
            if (!password)
                return taldb::kExitFailed;
            verifier = taldb::chain::passwordVerifier(db, QString::fromLatin1(taldb::chain::kReaderRole), *password);
            // Here an empty verifier means the conversion failed, unlike the empty verifier of the
            // no-file case, so it becomes an error before prepareHeadOffice runs.
            if (verifier.isEmpty())
                return finish(QStringLiteral("cannot make the password's verifier"), report);
        }
        return finish(taldb::chain::prepareHeadOffice(db, verifier, report), report);
    }
    // Only add-shop gets this far, because main rejects any other command and has already checked
    // that --shop and --shop-conninfo are present. This conninfo is parsed after head office's
    // connection is open.
    const auto shopSpec = taldb::specFromConninfo(parser.value(set.shopConninfo), &problem);
    if (!shopSpec)
        return usage(QStringLiteral("--shop-conninfo: %1").arg(problem));
    return finish(taldb::chain::addShop(db, parser.value(set.shop), *shopSpec, report), report);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvane-chain"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVANE_VERSION));
    QCommandLineParser parser;
    taldb::prepareParser(parser, QString::fromUtf8(kDescription));
    const OptionSet set;
    parser.addOptions({set.postgres, set.passwordFile, set.walKeep, set.shop, set.shopConninfo});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("publish, head-office or add-shop"));
    // When answerHelpOrVersion returns a status, the program exits with it before any other check.
    if (const std::optional<int> status = taldb::answerHelpOrVersion(parser, argc, argv))
        return *status;
    if (const std::optional<int> status = taldb::rejectBadArguments(parser, QCoreApplication::arguments()))
        return *status;
    const QStringList positional = parser.positionalArguments();
    // A bare call and "talvane-chain publish add-shop" both end here, because exactly one command
    // word is required.
    if (positional.size() != 1)
        return usage(QStringLiteral("name exactly one command: publish, head-office or add-shop"));
    const QString command = positional.constFirst();
    if (command != QLatin1String("publish") && command != QLatin1String("head-office") &&
        command != QLatin1String("add-shop"))
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (!parser.isSet(set.postgres))
        return usage(QStringLiteral("%1 needs --postgres").arg(command));
    if (command == QLatin1String("add-shop") && (!parser.isSet(set.shop) || !parser.isSet(set.shopConninfo)))
        return usage(QStringLiteral("add-shop needs --shop and --shop-conninfo"));
    return runCommand(command, parser, set);
}
