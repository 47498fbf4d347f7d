// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace talvane {

struct AppServices;

// Brings the open database up to this program's schema version when it is older: first an automatic backup of it
// as it is, then the numbered migrations; the operator learns the outcome and where the backup lies. A database
// of a later version is reported and left alone. Does nothing without an open database or when it is current.
void upgradeDatabaseAtStart(AppServices& services, QWidget* parent);

} // namespace talvane
