// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"

#include <QDate>
#include <QDialog>

class QDateEdit;
class QPushButton;
class QRadioButton;

namespace talvane {

struct AppServices;
class Session;

// The end date of a normal declaration: a date picker preset to the latest date allowed. The limits are checked
// after the dialog closes, so that an operator who picks outside them is told why.
class TForm11 : public QDialog {
    Q_OBJECT
  public:
    TForm11(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setEndDate(const QDate& date);
    QDate endDate() const;

  public slots:
    void Button1Click(); // "确定"

  private:
    QDateEdit* dt_end;
    QPushButton* Button1;
};

// "明细申报申报方式－选择": the declaration medium, the card unless the operator picks the removable disk.
class TForm3 : public QDialog {
    Q_OBJECT
  public:
    TForm3(AppServices& services, Session& session, QWidget* parent = nullptr);

    // The medium picked when the dialog closed with "选择".
    DeviceFacade::DeclarationMedium medium() const;

  public slots:
    void Button1Click(); // "选择"

  private:
    QRadioButton* r1;
    QRadioButton* r2;
    QPushButton* Button1;
};

} // namespace talvane
