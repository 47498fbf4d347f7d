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
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before Qt starts, so that it works without a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: brevink [--help]\n"
                    "The invoice print layout designer. It opens the database named in Config.ini beside the\n"
                    "program, or in $XDG_CONFIG_HOME/brevink (~/.config/brevink) when the program is installed.\n");
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevink"));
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
