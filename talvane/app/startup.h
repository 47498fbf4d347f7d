// SPDX-License-Identifier: MIT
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

// Settles what an earlier run left staged on this counter (Nothing without a connected device, a database or in
// training): a sealed invoice is stored and, unless that run printed it, printed and named to the operator.
void recoverStagedInvoice(AppServices& services, Session& session, QWidget* parent);

// The program's start-up up to the main window: database, login, then the main window shows (which connects
// to the device, and settles a staged invoice on every new connection). False when the program ends before the main
// window shows.
bool startProgram(AppServices& services, Session& session, TMainForm& main);

} // namespace talvane
