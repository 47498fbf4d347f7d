#include "config.h"
#include "designer_form.h"
#include "layout/fonts.h"
#include "services.h"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevink"));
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
