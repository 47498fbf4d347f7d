// SPDX-License-Identifier: MIT
#include "startup.h"

#include "core/app_control.h"
#include "core/app_services.h"
#include "core/data_module.h"
#include "core/dbconnect_form.h"
#include "core/dialog_runner.h"
#include "core/first_start_form.h"
#include "core/login_form.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "issuing/invoice_commit.h"
#include "main_form.h"
#include "masterdata/schema_upgrade.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace talvane {

void configureApplication(QApplication& app)
{
    // Not the display name: Qt appends that to every window title that does not already end with it.
    QApplication::setApplicationName(QStringLiteral("talvane"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

void openDatabaseAtStart(AppServices& services, Session& session, QWidget* parent)
{
    bool unreadable = false;
    const QString stored = services.data.storedConnectionString(&unreadable);
    if (unreadable)
        services.prompt.error(parent, QStringLiteral("无法读取配置文件 config.ini"));
    if (!services.data.open(stored))
        return;
    if (stored.isEmpty() && !unreadable) {
        // Nothing configured yet: the first start explains itself and can make a new database.
        Tfrmfirststart dialog(services, session, parent);
        services.dialogs.run(dialog);
        if (services.control.endRequested() || services.data.isOpen())
            return;
    }
    {
        Tfrmdbconnect dialog(services, session, parent);
        services.dialogs.run(dialog);
    }
    if (services.control.endRequested())
        return;
    if (auto error = services.data.openFromConfig())
        services.prompt.error(parent, QStringLiteral("数据库连接失败！\n") + *error);
}

void recoverStagedInvoice(AppServices& services, Session& session, QWidget* parent)
{
    if (!session.connected() || session.training() || !services.data.isOpen())
        return;
    InvoiceCommit(services, session, parent).recover();
}

bool startProgram(AppServices& services, Session& session, TMainForm& main)
{
    openDatabaseAtStart(services, session, &main);
    if (services.control.endRequested())
        return false;
    // A program of this version must not write into tables of another: it ends until the database is upgraded.
    if (!upgradeDatabaseAtStart(services, &main))
        return false;
    Tfrmlog login(services, session);
    if (services.dialogs.run(login) != QDialog::Accepted || services.control.endRequested())
        return false;
    // The main window connects once it shows; the recovery runs inside that connection, before control returns to
    // the event loop, so no query, report or return can run without an invoice that an earlier run left staged.
    QObject::connect(&session, &Session::connectionChanged, &main,
                     [&services, &session, &main] { recoverStagedInvoice(services, session, &main); });
    main.showMaximized();
    return true;
}

} // namespace talvane
