// SPDX-License-Identifier: MIT
#include "command_line.h"
#include "config.h"
#include "designer_form.h"
#include "layout/fonts.h"
#include "services.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <optional>

// Starts the layout designer. Help and version are answered before QApplication exists, and bad
// arguments are rejected after it, each returning its own status. The Chinese default locale is
// set before the qtbase translation is loaded, because the load reads QLocale() and so picks that
// locale; a missing translation is simply not installed. The stored connection string comes from
// the program's folder, and a database that fails to open is logged, shown as an error and ends
// with status 1. Status 1 also follows when the designer could not read its layout names;
// otherwise the designer is shown and the event loop runs.
int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("brevink"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVINK_VERSION));
    QCommandLineParser parser;
    taldb::prepareParser(
        parser, QStringLiteral("The invoice print layout designer. It opens talvane's database: the one named in\n"
                               "~/.config/talvane/config.ini, else in /etc/xdg/talvane/config.ini (a Config.ini in\n"
                               "~/.config/brevink, or beside a program run from a folder of its own, wins over both).\n"
                               "Exit status: 0 ended normally, 1 the database could not be opened, 2 usage error."));
    if (const std::optional<int> status = taldb::answerHelpOrVersion(parser, argc, argv))
        return *status;
    QApplication app(argc, argv);
    if (const std::optional<int> status = taldb::rejectBadArguments(parser, QCoreApplication::arguments()))
        return *status;
    // The icon of the desktop entry (compiled in), and its name, so that task bars group the windows under it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brevink.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("brevink"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's own texts (the font and file dialogs) in Chinese, like the rest of the window.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    invlayout::installFontSubstitutions();

    brevink::QtDesignerServices services;
    const QString connectionString = brevink::storedConnectionString(QCoreApplication::applicationDirPath());
    if (const std::optional<QString> failure = brevink::openDesignerDatabase(connectionString)) {
        qWarning().noquote() << "brevink: opening the database failed:" << *failure;
        services.error(nullptr, QStringLiteral("\n连接数据库错误!"));
        return 1;
    }
    brevink::TFrmSeting designer(services, QSqlDatabase::database(QString::fromLatin1(brevink::kConnectionName)));
    if (designer.startFailed())
        return 1;
    designer.show();
    return QApplication::exec();
}
