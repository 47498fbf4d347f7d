// SPDX-License-Identifier: MIT
#pragma once

#include "core/window_registry.h"

#include <QDialog>
#include <QString>

class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace talvane {

struct AppServices;
class DataFileWriter;
class Session;

// "申报明细": delivers the pending declaration's detail data onto detail cards in the device ("明细卡") or into
// the export files on a removable disk ("U盘"). Modal, made for one use.
//
// Arguments (TakesArguments): "diskOnly" = true checks "U盘" and hides "明细卡", as after a declaration on the
// removable-disk medium.
class TForm2 : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    TForm2(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap& arguments) override;

  public slots:
    void Button1Click(); // "数据缴销"
    void Button2Click(); // "关闭"

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class Step { Done, Failed };
    void readPeriod();
    void deliverToCard();
    Step cardChangeLoop();
    // Declines the overwrite with stop_sendCmd: true when the device asks for another card ("卡已满").
    bool declineOverwrite();
    void deliverToDisk();
    Step exportFiles(const QString& folder);
    Step writeDailyData(DataFileWriter& file);
    // The detail data into the file; the record count the device reported (none without detail data).
    Step writeDetailData(DataFileWriter& file, std::optional<int>& recordCount);
    void finishDisk();

    void say(const QString& text);
    void sayDevice(const QString& text);
    void plain(const QString& text);
    void setStatus(const QString& panel, const QString& state);
    void setRunning(bool running);
    void pause(int milliseconds);

    AppServices& services_;
    Session& session_;
    bool closeOnPaint_ = false;
    bool shownOnce_ = false;
    QString startText_; // the period start, "yyyy-mm-dd"
    QString endText_;   // the period end as the device gave it

    QDateEdit* dt_start;
    QDateEdit* dt_end;
    QRadioButton* r1;
    QRadioButton* r2;
    QPushButton* Button1;
    QPushButton* Button2;
    QStatusBar* st_bar;
    QLabel* panel0_;
    QLabel* panel1_;
    QLabel* st_run_state;
    QFrame* Bevel1;
};

} // namespace talvane
