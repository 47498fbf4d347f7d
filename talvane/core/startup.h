#pragma once

#include "app_services.h"

class QWidget;

namespace talvane {

class TMainForm;

// The data module's start: open the stored connection; when that fails run the database settings dialog and
// try once more. A second failure is reported and the program goes on without a database.
void openDatabaseAtStart(AppServices& services, QWidget* parent = nullptr);

// The program's start-up up to the main window: database, login, then the main window shows (which connects
// to the device). False when the program ends before the main window shows.
bool startProgram(AppServices& services, TMainForm& main);

} // namespace talvane
