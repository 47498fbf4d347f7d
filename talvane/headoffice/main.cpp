// SPDX-License-Identifier: MIT
// talvane-headoffice: head office's reports across the shops of a chain.
//
//   talvane-headoffice --postgres CONNINFO [--from yyyy-mm-dd --to yyyy-mm-dd]
//
// With a period it opens on that period's reports.
// CONNINFO names head office's database, normally as the role that can only read (talvane_chain_reader; its
// password in libpq's password file). The program itself also keeps its session read-only, so it never writes a
// shop's rows whatever role it is given.
#include "command_line.h"
#include "connection_string.h"
#include "core/qt_services.h"
#include "headoffice_form.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <iostream>

int main(int argc, char** argv)
{
    QCommandLineParser parser;
    taldb::prepareParser(parser, QStringLiteral("Head office's reports across the shops of a chain: sales per shop "
                                                "and day, per tax item, and the invoice query across shops."));
    const QCommandLineOption postgres(QStringLiteral("postgres"),
                                      QStringLiteral("Head office's database, as a libpq connection string."),
                                      QStringLiteral("CONNINFO"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first day of the period shown at start."),
                                  QStringLiteral("yyyy-mm-dd"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last day of the period shown at start."),
                                QStringLiteral("yyyy-mm-dd"));
    parser.addOptions({postgres, from, to});
    QCoreApplication::setApplicationName(QStringLiteral("talvane-headoffice"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVANE_VERSION));
    if (const std::optional<int> status = taldb::answerHelpOrVersion(parser, argc, argv))
        return *status;
    QApplication app(argc, argv);
    if (const std::optional<int> status = taldb::rejectBadArguments(parser, QCoreApplication::arguments()))
        return *status;
    QString problem;
    const auto spec = taldb::specFromConninfo(parser.value(postgres), &problem);
    if (!spec) {
        std::cerr << "talvane-headoffice: --postgres: " << problem.toStdString() << "\n";
        return taldb::kExitUsage;
    }
    const QDate first = QDate::fromString(parser.value(from), Qt::ISODate);
    const QDate last = QDate::fromString(parser.value(to), Qt::ISODate);
    if (parser.isSet(from) != parser.isSet(to) || (parser.isSet(from) && (!first.isValid() || !last.isValid()))) {
        std::cerr << "talvane-headoffice: --from and --to name the period together, as yyyy-mm-dd\n";
        return taldb::kExitUsage;
    }
    const QString connection = QStringLiteral("headoffice");
    if (auto error = taldb::openConnection(connection, *spec)) {
        std::cerr << "talvane-headoffice: " << error->toStdString() << "\n";
        return taldb::kExitFailed;
    }
    QSqlDatabase db = QSqlDatabase::database(connection);
    QSqlQuery readOnly(db);
    if (!readOnly.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
        std::cerr << "talvane-headoffice: " << readOnly.lastError().text().toStdString() << "\n";
        return taldb::kExitFailed;
    }
    talvane::QtPromptService prompt;
    talvane::HeadOfficeForm form(db, prompt);
    form.loadShops();
    form.show();
    if (first.isValid()) {
        form.setPeriod(first, last);
        form.FindClick();
    }
    return app.exec();
}
