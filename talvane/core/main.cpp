/*
 * Starts the program: builds the Qt application, the service objects and the data module, bundles
 * them into AppServices for the main window, then runs startup.
 */
#include "data_module.h"
#include "main_form.h"
#include "qt_services.h"
#include "startup.h"
#include "varnox_device.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("税控器管理软件"));
    talvane::QtPromptService prompt;
    talvane::ModalDialogRunner dialogs;
    talvane::QtAppControl control;
    talvane::VarnoxDevice device;
    talvane::Tdata data(QCoreApplication::applicationDirPath());
    talvane::AppServices services{prompt, dialogs, control, device, data};
    talvane::TMainForm main(services);
    if (!talvane::startProgram(services, main))
        return 0;
    // Startup may already have asked the program to end; in that case the event loop is skipped.
    return control.endRequested() ? 0 : QApplication::exec();
}
