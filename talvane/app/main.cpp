#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/qt_services.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before Qt starts, so that they work without a display (package checks, scripts).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("talvane %s\n", TALVANE_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: talvane [--version | --help]\n"
                    "The invoicing program. Its settings are config.ini and delcare.ini beside the program, or in\n"
                    "$XDG_CONFIG_HOME/talvane (~/.config/talvane) when the program is installed.\n");
        return 0;
    }
    QApplication app(argc, argv);
    talvane::configureApplication(app);
    // The icon of the desktop entry (compiled in), and its name, so that task bars group the windows under it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/talvane.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("talvane"));
    talvane::installFontSubstitutions();
    const QString folder = QCoreApplication::applicationDirPath();
    talvane::QtPromptService prompt;
    talvane::ModalDialogRunner dialogs;
    talvane::QtAppControl control;
    talvane::VarnoxDevice device;
    device.setSettingsFile(talvane::declareIniPath(folder));
    talvane::Tdata data(folder);
    talvane::PrintService printing(folder, prompt, dialogs);
    talvane::ReportEngine reports(printing, prompt, dialogs);
    talvane::AppServices services{prompt, dialogs, control, device, data, printing, reports};
    talvane::Session session(prompt);
    // Every device wait longer than a moment shows the busy window, whichever window asked the device.
    device.setWaitObserver([&session](bool waiting) { session.setBusy(waiting); });
    talvane::WindowRegistry windows;
    talvane::registerWindows(windows);
    talvane::TMainForm main(services, session, windows);
    if (!talvane::startProgram(services, session, main))
        return 0;
    return control.endRequested() ? 0 : QApplication::exec();
}
