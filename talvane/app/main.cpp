// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "command_line.h"
#include "core/app_log.h"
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
#include <optional>

// Parses the command line, builds the shared services, shows the main window through startup and
// then runs the event loop; help, version and bad arguments end early with the status the parser
// helpers return.
int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("talvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVANE_VERSION));
    QCommandLineParser parser;
    taldb::prepareParser(
        parser,
        QStringLiteral("The invoicing program: issues, returns and voids invoices through the tax-control device.\n"
                       "Settings: config.ini (the database) and delcare.ini (the device port) in ~/.config/talvane,\n"
                       "then /etc/xdg/talvane for what the user has not set; beside the program when it runs from\n"
                       "a folder of its own. The log is kept in ~/.local/state/talvane.\n"
                       "Exit status: 0 ended normally, 1 could not start, 2 usage error."));
    // Help and version are answered before any QApplication exists, so printing them never builds
    // the GUI application.
    if (const std::optional<int> status = taldb::answerHelpOrVersion(parser, argc, argv))
        return *status;
    QApplication app(argc, argv);
    // Argument checking waits for QApplication because it reads QCoreApplication::arguments(),
    // which needs the application object.
    if (const std::optional<int> status = taldb::rejectBadArguments(parser, QCoreApplication::arguments()))
        return *status;
    // The log is installed before the first message so that the start line below is written to it.
    talvane::installApplicationLog(talvane::logFolder());
    qCInfo(talvane::lcApp).noquote() << "talvane" << TALVANE_VERSION << "started";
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
    // All services are locals of main, so every window reaching them through this struct must be
    // gone before main returns.
    talvane::AppServices services{prompt, dialogs, control, device, data, printing, reports};
    talvane::Session session(prompt);
    // Every device wait longer than a moment shows the busy window, whichever window asked the device.
    device.setWaitObserver([&session](bool waiting) { session.setBusy(waiting); });
    talvane::WindowRegistry windows;
    talvane::registerWindows(windows);
    talvane::TMainForm main(services, session, windows);
    // When startup does not complete, the program ends with status 0 without entering the event
    // loop.
    if (!talvane::startProgram(services, session, main))
        return 0;
    // An end asked for during startup, before any event loop runs, is checked here so the loop is
    // never entered.
    return control.endRequested() ? 0 : QApplication::exec();
}
