/*
 * Runs the program's start in order: the data module opens the stored connection, the database
 * settings dialog may run, then login, then the main window is maximised. After each step that can
 * end the program the end request is checked and the start stops. Configuration and connection
 * failures are shown as errors and the start goes on.
 */
#include "startup.h"

#include "app_control.h"
#include "data_module.h"
#include "dbconnect_form.h"
#include "dialog_runner.h"
#include "login_form.h"
#include "main_form.h"
#include "prompt_service.h"

namespace talvane {

void openDatabaseAtStart(AppServices& services, QWidget* parent)
{
    bool unreadable = false;
    const QString stored = services.data.storedConnectionString(&unreadable);
    if (unreadable)
        services.prompt.error(parent, QStringLiteral("无法读取配置文件 config.ini"));
    if (!services.data.open(stored))
        return;
    {
        // The dialog lives in its own block, so it is destroyed before the configuration is opened
        // again.
        Tfrmdbconnect dialog(services, parent);
        services.dialogs.run(dialog);
    }
    if (services.control.endRequested())
        return;
    if (auto error = services.data.openFromConfig())
        services.prompt.error(parent, QStringLiteral("数据库连接失败！\n") + *error);
}

bool startProgram(AppServices& services, TMainForm& main)
{
    openDatabaseAtStart(services, &main);
    if (services.control.endRequested())
        return false;
    Tfrmlog login(services);
    if (services.dialogs.run(login) != QDialog::Accepted || services.control.endRequested())
        return false;
    main.applyLogin(login.login());
    main.showMaximized();
    return true;
}

} // namespace talvane
