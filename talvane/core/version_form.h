#pragma once

#include <QDialog>

namespace talvane {

// "软件版本": a picture and the program's version.
class TForm5 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm5(QWidget* parent = nullptr);
};

QString programVersion();

} // namespace talvane
