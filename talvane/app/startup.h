#pragma once

class QApplication;
class QWidget;

namespace talvane {

struct AppServices;
class Session;
class TMainForm;

// Chinese texts in Qt's own dialogs and the Chinese locale for dates and numbers, whatever the system's locale;
// window titles exactly as the program sets them.
void configureApplication(QApplication& app);

// The data module's start: open the stored connection; when that fails run the database settings dialog and
// try once more. A second failure is reported and the program goes on without a database.
void openDatabaseAtStart(AppServices& services, Session& session, QWidget* parent = nullptr);

// The program's start-up up to the main window: database, login, then the main window shows (which connects
// to the device). False when the program ends before the main window shows.
bool startProgram(AppServices& services, Session& session, TMainForm& main);

} // namespace talvane
