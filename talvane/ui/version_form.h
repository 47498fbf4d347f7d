// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

namespace talvane {

struct AppServices;
class Session;

// "软件版本": a picture and the program's version.
class TForm5 : public QDialog {
    Q_OBJECT
  public:
    TForm5(AppServices& services, Session& session, QWidget* parent = nullptr);
};

QString programVersion();

} // namespace talvane
