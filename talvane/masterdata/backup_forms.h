// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLineEdit;

namespace talvane {

struct AppServices;
class Session;

// "数据备份": writes a copy of the database to a chosen file while the program keeps its connection.
class Tfrm_databack : public QDialog {
    Q_OBJECT
  public:
    Tfrm_databack(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void SpeedButton1Click(); // the save dialog
    void BitBtn1Click();      // "备份"

  private:
    AppServices& services_;
    Session& session_;
    QLineEdit* Edit1; // "备份目录文件"
};

// "数据还原": replaces the database by a chosen backup, once the backup has proved to be a sound database of this
// program.
class Tfrm_restore : public QDialog {
    Q_OBJECT
  public:
    Tfrm_restore(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void SpeedButton1Click(); // the open dialog
    void BitBtn1Click();      // "还原"

  private:
    AppServices& services_;
    Session& session_;
    QLineEdit* Edit1; // "备份目录文件"
};

} // namespace talvane
