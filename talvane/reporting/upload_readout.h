// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"

#include <QDialog>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace talvane {

// The progress of a long device read-out: records read of records expected, the time taken and the time left,
// and "取消". Modal, so that the rest of the program takes no input while the read-out holds the device; the
// read-out itself stops at the next packet once "取消" was pressed.
class ReadoutProgress : public QDialog {
    Q_OBJECT
  public:
    // unit: the counting word of the records ("张", "条").
    ReadoutProgress(const QString& caption, const QString& unit, QWidget* parent);

    // Shows the window and starts the clock; expected is the number of records the read-out is thought to
    // bring, none when nobody can tell.
    void begin(std::optional<int> expected);
    void setRead(int records);
    void end();

    bool cancelRequested() const { return cancelRequested_; }
    int read() const { return read_; }

    // "已读取 120 / 预计 10000 张" and "已用 00:12  剩余约 16:30", as shown.
    QString countText() const;
    QString timeText() const;

  signals:
    // After each setRead, so that a caller can follow the read-out (tests, benchmarks).
    void progressed(int records);

  public slots:
    void bt_cancelClick(); // "取消"

  protected:
    // Escape and the close box ask to cancel, as "取消" does; the window goes when the read-out has stopped.
    void reject() override;

  private:
    void refresh();

    QString unit_;
    QLabel* lb_count_;
    QProgressBar* pb_read_;
    QLabel* lb_time_;
    QPushButton* bt_cancel_;
    QTimer* clock_;
    QElapsedTimer elapsed_;
    std::optional<int> expected_;
    int read_ = 0;
    bool cancelRequested_ = false;
};

// How a read-out ended.
enum class ReadoutEnd {
    Complete,    // the last packet arrived
    Refused,     // the first command failed: nothing was read
    Interrupted, // a continuation failed: the records before it were read
    Cancelled,   // the operator pressed "取消": the records before it were read
    RecordFailed // a record could not be stored
};

struct ReadoutSummary {
    ReadoutEnd end = ReadoutEnd::Complete;
    int records = 0;
    DeviceReply reply; // the failed command's reply (Refused, Interrupted)
};

// Where a read-out spent its time, for the upload benchmark: the whole run, the part in the record handler (values,
// database writes, grid rows), and the database's part as the window measures it.
struct ReadoutTiming {
    std::chrono::nanoseconds total{0};
    std::chrono::nanoseconds records{0};
    std::chrono::nanoseconds database{0};
};

// Runs one packet read-out: the first command, the records of each packet handed to `record` (record i of the
// packet, from 1), the continuation while "packetFlag" is not 0. A packet without "recordNumber" has as many
// records as the one before; a packet without "packetFlag" is the last. Between packets the window's events
// run (the progress repaints, "取消" is heard) and the read-out stops there when it was cancelled.
ReadoutSummary RunUploadReadout(DeviceFacade& device, UploadSet set, const QString& from, const QString& to,
                                const std::function<bool(int)>& record, ReadoutProgress* progress,
                                ReadoutTiming* timing = nullptr);

} // namespace talvane
