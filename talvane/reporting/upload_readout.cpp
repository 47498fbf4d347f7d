// SPDX-License-Identifier: MIT
#include "upload_readout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Formats a duration as zero-padded minutes and seconds: 75000 ms is 75 s, shown "01:15"; beyond
// 99 minutes the minute field simply widens.
QString minutes(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

ReadoutProgress::ReadoutProgress(const QString& caption, const QString& unit, QWidget* parent)
    : QDialog(parent), unit_(unit), lb_count_(new QLabel(this)), pb_read_(new QProgressBar(this)),
      lb_time_(new QLabel(this)), bt_cancel_(new QPushButton(QStringLiteral("取消"), this)), clock_(new QTimer(this))
{
    // The object names let callers find the window and its children with findChild.
    setObjectName(QStringLiteral("frm_readprogress"));
    setWindowTitle(caption);
    // Modal over every window of the program (the free-standing return and void windows too): nothing else may
    // ask the device anything between two packets.
    setWindowModality(Qt::ApplicationModal);
    // The busy window stays away while this window shows the progress (ui/process_form.cpp).
    setProperty("showsProgress", true);
    lb_count_->setObjectName(QStringLiteral("lb_count"));
    pb_read_->setObjectName(QStringLiteral("pb_read"));
    pb_read_->setMinimumWidth(360);
    pb_read_->setTextVisible(true);
    lb_time_->setObjectName(QStringLiteral("lb_time"));
    bt_cancel_->setObjectName(QStringLiteral("bt_cancel"));
    // Without this, Enter in the modal window would press "取消" as the dialog's default button.
    bt_cancel_->setAutoDefault(false);
    connect(bt_cancel_, &QPushButton::clicked, this, &ReadoutProgress::bt_cancelClick);
    // Twice a second the times are redrawn, so they keep moving between calls of setRead whenever
    // events are processed.
    clock_->setInterval(500);
    connect(clock_, &QTimer::timeout, this, &ReadoutProgress::refresh);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bt_cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_count_);
    layout->addWidget(pb_read_);
    layout->addWidget(lb_time_);
    layout->addLayout(buttons);
}

void ReadoutProgress::begin(std::optional<int> expected)
{
    // Zero or a negative expectation counts as unknown, which gives the moving bar and no
    // remaining time.
    expected_ = expected && *expected > 0 ? expected : std::nullopt;
    read_ = 0;
    cancelRequested_ = false;
    bt_cancel_->setEnabled(true);
    elapsed_.start();
    refresh();
    adjustSize();
    // Over the lower half of the window that reads, so that its grid stays in sight.
    if (QWidget* owner = parentWidget()) {
        // Two thirds down the owner: an 800×600 owner gives the point (400, 400) in its
        // coordinates, mapped to the screen.
        const QPoint centre = owner->mapToGlobal(QPoint(owner->width() / 2, owner->height() * 2 / 3));
        QRect frame = frameGeometry();
        frame.moveCenter(centre);
        move(frame.topLeft());
    }
    show();
    raise();
    clock_->start();
    // Paints the window before the first device command blocks, without yet letting clicks or keys
    // through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReadoutProgress::setRead(int records)
{
    read_ = records;
    refresh();
    // The labels are refreshed before the signal, so a listener reads the new texts.
    emit progressed(records);
}

void ReadoutProgress::end()
{
    clock_->stop();
    hide();
}

QString ReadoutProgress::countText() const
{
    if (cancelRequested_)
        return QStringLiteral("已读取 %1 %2，正在取消……").arg(read_).arg(unit_);
    // Once more records arrive than expected, the estimate is dropped: 10050 of 10000 reads "已读取
    // 10050 张".
    if (expected_ && read_ <= *expected_)
        return QStringLiteral("已读取 %1 / 预计 %2 %3").arg(read_).arg(*expected_).arg(unit_);
    return QStringLiteral("已读取 %1 %2").arg(read_).arg(unit_);
}

QString ReadoutProgress::timeText() const
{
    const qint64 ms = elapsed_.isValid() ? elapsed_.elapsed() : 0;
    QString left = QStringLiteral("--:--");
    if (expected_ && read_ > 0 && read_ <= *expected_)
        left = minutes(ms * (*expected_ - read_) / read_);
    return QStringLiteral("已用 %1    剩余约 %2").arg(minutes(ms), left);
}

void ReadoutProgress::refresh()
{
    lb_count_->setText(countText());
    lb_time_->setText(timeText());
    if (expected_ && read_ <= *expected_) {
        pb_read_->setRange(0, *expected_);
        pb_read_->setValue(read_);
    } else {
        // A range of 0 to 0 is Qt's busy indicator.
        pb_read_->setRange(0, 0); // nobody knows how many more: a moving bar
    }
}

void ReadoutProgress::bt_cancelClick()
{
    cancelRequested_ = true;
    // The flag stays set until the next begin; the button is disabled so the request is made only
    // once.
    bt_cancel_->setEnabled(false);
    refresh();
}

// The base reject is not called, so the window stays open until end hides it after the read-out
// stops.
void ReadoutProgress::reject() { bt_cancelClick(); }

ReadoutSummary RunUploadReadout(DeviceFacade& device, UploadSet set, const QString& from, const QString& to,
                                const std::function<bool(int)>& record, ReadoutProgress* progress,
                                ReadoutTiming* timing)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    Clock::duration inRecords{0};
    // Fills the timing on every return path; on Refused the record time stays zero.
    const auto finish = [&](ReadoutSummary summary) {
        if (timing) {
            timing->total = Clock::now() - started;
            timing->records = inRecords;
        }
        return summary;
    };

    ReadoutSummary summary;
    const CommandResult first = startUpload(device, set, from, to);
    if (first.failed())
        return finish({ReadoutEnd::Refused, 0, first.reply});
    int count = 0;
    for (;;) {
        // When a packet gives no count, the previous packet's count is kept; a first packet
        // without one yields no records.
        count = uploadRecordCount(device, set).value_or(count);
        const auto recordsStart = Clock::now();
        for (int i = 1; i <= count; ++i) {
            if (!record(i)) {
                // The handler time up to the failed record is still counted.
                inRecords += Clock::now() - recordsStart;
                summary.end = ReadoutEnd::RecordFailed;
                return finish(summary);
            }
            ++summary.records;
        }
        inRecords += Clock::now() - recordsStart;
        // Progress and events run once per packet, not per record.
        if (progress) {
            progress->setRead(summary.records);
            // The operator's "取消" waits in the queue while the library waits for the device.
            QCoreApplication::processEvents();
        }
        // A missing flag counts as 0. Since this is checked before the cancel, a cancel during the
        // last packet still ends Complete.
        if (uploadPacketFlag(device, set).value_or(0) == 0)
            return finish(summary);
        // The packet just read is already counted in summary.records.
        if (progress && progress->cancelRequested()) {
            summary.end = ReadoutEnd::Cancelled;
            return finish(summary);
        }
        const CommandResult next = nextUploadPacket(device, set);
        if (next.failed()) {
            summary.end = ReadoutEnd::Interrupted;
            summary.reply = next.reply;
            return finish(summary);
        }
    }
}

} // namespace talvane
