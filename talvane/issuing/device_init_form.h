// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "printing/report.h"

#include <QWidget>
#include <optional>

class QAction;
class QDateEdit;
class QLabel;
class QTimeEdit;

namespace talvane {

class DeviceFacade;
class Session;

// The initialisation list ("初始化清单"): the taxpayer's card, the device and its tax items, as report parameters
// and one row per tax item under the connection "C_init". None, with the reason for the operator, when the
// taxpayer record cannot be read or holds a limit that is no amount.
struct InitListOutcome {
    std::optional<Report> report;
    QString error;
};
InitListOutcome BuildInitList(DeviceFacade& device, const QDate& startDate);

// The PIN code text of the list: two characters per byte of the trimmed PIN (its first eight GBK bytes), the
// high and the low half of the byte each plus 48, so that half-bytes 10..15 give ":" to "?".
QString PinCodeText(const QString& userPin);
// A tax rate as the library gives it, in percent ("17.00"), with four decimals ("17.0000"); none when the text
// is no decimal.
std::optional<QString> RatePercentText(const QString& percent);

// "税控器初始化－税种税目上传": sets the clock of a new device, has it initialise itself from its cards, prints the
// initialisation list on demand, empties the tables that belonged to the previous device and opens the tax item
// window. An MDI child opened once.
class Tfrm_init : public QWidget {
    Q_OBJECT
  public:
    Tfrm_init(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {460, 200}; }

  public slots:
    void btninitClick(); // "初始化"
    void btnexitClick(); // "退出"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    enum class InitStep { Stopped, DeviceUntouched, Initialised };
    InitStep initialise(const QString& dateText, const QString& timeText);
    void printInitList();
    void clearTables();

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QAction* btninit;
    QDateEdit* dt_date;
    QTimeEdit* dt_time;
    QLabel* status_;
};

} // namespace talvane
