// SPDX-License-Identifier: MIT
#include "detail_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "detail_export.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The device's date texts are read through their first 10 characters in this format.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
// The library's text when the port does not answer; shown when a failed command left no text of its own.
const QString kNoAnswer = QStringLiteral("与端口设备通讯失败");
const QString kCardFull = QStringLiteral("卡已满，请换卡!");
const QString kOverwrite = QStringLiteral("是否覆盖卡中已有的申报信息？");
const QString kWriteError = QStringLiteral("写文件错误");
// After the operator gives up on the detail cards, the device needs a moment to end the write.
constexpr int kStopSendPauseMs = 5000;

// Read-only with no step buttons: the dates only show the period read from the device.
QDateEdit* readOnlyDate(const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(kDateFormat);
    edit->setReadOnly(true);
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return edit;
}

// Keeps the busy window up while the work runs, and down while the operator reads a message.
class BusyScope {
  public:
    // Sets busy on construction and clears it on destruction, also when an exception leaves the
    // scope.
    explicit BusyScope(Session& session) : session_(session) { session_.setBusy(true); }
    ~BusyScope() { session_.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Session& session_;
};

} // namespace

TForm2::TForm2(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("申报明细"));
    setModal(true);

    dt_start = readOnlyDate("dt_start", this);
    dt_end = readOnlyDate("dt_end", this);
    auto* dates = new QGridLayout;
    dates->addWidget(new QLabel(QStringLiteral("起始时间"), this), 0, 0);
    dates->addWidget(dt_start, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("终止时间"), this), 1, 0);
    dates->addWidget(dt_end, 1, 1);

    auto* way = new QGroupBox(QStringLiteral("报送方式"), this);
    way->setObjectName(QStringLiteral("GroupBox1"));
    r1 = new QRadioButton(QStringLiteral("明细卡"), way);
    r1->setObjectName(QStringLiteral("r1"));
    // The card way is the default. setArguments may switch to the disk way.
    r1->setChecked(true);
    r2 = new QRadioButton(QStringLiteral("U盘"), way);
    r2->setObjectName(QStringLiteral("r2"));
    auto* ways = new QHBoxLayout(way);
    ways->addWidget(r1);
    ways->addWidget(r2);
    ways->addStretch(1);

    st_run_state = new QLabel(this);
    st_run_state->setObjectName(QStringLiteral("st_run_state"));
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setLineWidth(2);
    // Bevel1 is visible only while a delivery runs, through setRunning.
    Bevel1->hide();

    Button1 = new QPushButton(QStringLiteral("数据缴销"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setEnabled(false);
    // autoDefault is off so that pressing Enter does not start a delivery or close the dialog.
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    Button2 = new QPushButton(QStringLiteral("关闭"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    st_bar = new QStatusBar(this);
    st_bar->setObjectName(QStringLiteral("st_bar"));
    st_bar->setSizeGripEnabled(false);
    panel0_ = new QLabel(st_bar);
    panel0_->setObjectName(QStringLiteral("st_bar_panel0"));
    panel1_ = new QLabel(st_bar);
    panel1_->setObjectName(QStringLiteral("st_bar_panel1"));
    // panel0_ carries the status text set by setStatus and the success paths.
    st_bar->addWidget(panel0_, 1);
    st_bar->addWidget(panel1_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(dates);
    layout->addWidget(way);
    layout->addWidget(st_run_state);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);
    layout->addWidget(st_bar);
}

void TForm2::setArguments(const QVariantMap& arguments)
{
    // diskOnly selects the disk way and hides the card option, so Button1Click always goes to
    // deliverToDisk.
    if (arguments.value(QStringLiteral("diskOnly")).toBool()) {
        r2->setChecked(true);
        r1->hide();
    }
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The period is read only on the first show the program triggers. Shows from the window
    // system, and every later show, skip it.
    if (event->spontaneous() || shownOnce_)
        return;
    shownOnce_ = true;
    try {
        readPeriod();
    } catch (...) {
        // An exception from the device read does not leave the event handler. The dialog closes
        // after its next paint instead.
        closeOnPaint_ = true;
    }
}

void TForm2::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The flag is cleared first so that only one close is queued. reject is queued so it runs
    // after this paint returns rather than inside it.
    if (closeOnPaint_) {
        closeOnPaint_ = false;
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void TForm2::readPeriod()
{
    Button1->setEnabled(false);
    // The start date is asked for only after the device reports a pending declaration. On a
    // failure the dialog stays open with "数据缴销" off.
    const PendingDeclarationResult pending = services_.device.readPendingDeclaration();
    if (pending.failed()) {
        sayDevice(pending.reply.text(30));
        return;
    }
    endText_ = pending.endDate;
    if (!pending.pending) {
        say(QStringLiteral("没有申报记录或已经完税还没有申报.不能补录"));
        // With nothing pending the dialog closes. update() makes sure a paint comes, so paintEvent
        // sees the flag.
        closeOnPaint_ = true;
        update();
        return;
    }
    // Only the first 10 characters are parsed, the date part of the device's text.
    dt_end->setDate(QDate::fromString(endText_.left(10), kDateFormat));
    const DeclareStartResult start = services_.device.readDeclareStart();
    if (start.failed()) {
        sayDevice(start.reply.text(30));
        return;
    }
    startText_ = start.startDate.left(10);
    dt_start->setDate(QDate::fromString(startText_, kDateFormat));
    Button1->setEnabled(true);
}

void TForm2::Button1Click()
{
    if (r2->isChecked())
        deliverToDisk();
    else
        deliverToCard();
}

void TForm2::Button2Click() { reject(); }

void TForm2::say(const QString& text)
{
    // The message window stands alone: the busy window goes down while the operator reads it.
    const bool busy = session_.busy();
    if (busy)
        session_.setBusy(false);
    services_.prompt.messageWindow(this, text);
    if (busy)
        session_.setBusy(true);
}

// An empty or blank reply text is replaced by the port-failure text.
void TForm2::sayDevice(const QString& text) { say(text.trimmed().isEmpty() ? kNoAnswer : text); }

void TForm2::plain(const QString& text) { services_.prompt.information(this, text); }

void TForm2::setStatus(const QString& panel, const QString& state)
{
    panel0_->setText(panel);
    st_run_state->setText(state);
}

void TForm2::setRunning(bool running) { Bevel1->setVisible(running); }

void TForm2::pause(int milliseconds)
{
    BusyScope busy(session_);
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(20);
    }
}

// The detail card way.

void TForm2::deliverToCard()
{
    Button1->setEnabled(false);
    setRunning(true);
    setStatus(QStringLiteral("开始写明细数据"), QStringLiteral("开始写明细数据.."));
    Step step = Step::Failed;
    // The first detail-card write. Done ends at once; an overwrite question or a full card leads
    // into the card-change loop; any other answer is shown as a device failure.
    const DeviceResult<DeclareOutcome> r = services_.device.writeDeclareDetails(endText_);
    switch (r.outcome) {
    case DeclareOutcome::Done:
        say(QStringLiteral("处理成功"));
        step = Step::Done;
        break;
    case DeclareOutcome::OverwriteAsked:
        // With "yes" the loop runs directly. With "no", stopSend is sent, and only if the device
        // then reports a full card does the loop run; otherwise the step stays Failed.
        if (services_.prompt.question(this, kOverwrite) || declineOverwrite())
            step = cardChangeLoop();
        break;
    case DeclareOutcome::CardFull:
        say(kCardFull);
        step = cardChangeLoop();
        break;
    default:
        sayDevice(r.reply.text(50));
        break;
    }
    // Only a finished write marks success. The button is re-enabled in every case before accept
    // closes the dialog.
    if (step == Step::Done) {
        st_run_state->setText(QStringLiteral("数据导出成功!"));
        panel0_->setText(QStringLiteral("数据导出成功...."));
        raise();
    }
    setRunning(false);
    Button1->setEnabled(true);
    if (step == Step::Done)
        accept();
}

bool TForm2::declineOverwrite()
{
    const DeviceResult<StopSendOutcome> stop = services_.device.stopSend();
    // A full card after stopping still lets the card loop go on. Any other answer is shown and
    // ends the delivery.
    if (stop.is(StopSendOutcome::CardFull)) {
        say(kCardFull);
        return true;
    }
    sayDevice(stop.reply.text(50));
    return false;
}

TForm2::Step TForm2::cardChangeLoop()
{
    for (;;) {
        // Each changeCard answer is handled in turn until Done or the operator stops.
        const DeviceResult<ChangeCardOutcome> c = services_.device.changeCard();
        if (c.is(ChangeCardOutcome::Done)) {
            say(QStringLiteral("申报成功"));
            return Step::Done;
        }
        if (c.failed())
            plain(c.reply.text(50).trimmed().isEmpty() ? kNoAnswer : c.reply.text(50));
        // Every answer other than Done, failures included, asks whether to go on. With "no", the
        // device is told to stop sending and gets five seconds to end the write.
        if (!services_.prompt.question(this, QStringLiteral("失败.是否继续申报？"))) {
            services_.device.stopSend();
            pause(kStopSendPauseMs);
            return Step::Failed;
        }
        // A full card is announced and the loop asks for the next card. An overwrite question
        // refused, with stopSend not then answering "card full", ends the loop. Any other answer
        // just loops again.
        if (c.is(ChangeCardOutcome::CardFull))
            say(kCardFull);
        else if (c.is(ChangeCardOutcome::OverwriteAsked) && !services_.prompt.question(this, kOverwrite) &&
                 !declineOverwrite())
            return Step::Failed;
    }
}

// The removable-disk way.

void TForm2::deliverToDisk()
{
    Button1->setEnabled(false);
    // The folder choice opens at RemovableMediaFolder(). An empty result means no folder was
    // chosen.
    const QString folder = services_.prompt.folderFrom(this, QStringLiteral("文件夹列表"), RemovableMediaFolder());
    if (folder.isEmpty()) {
        say(QStringLiteral("请选择u盘路径!"));
        Button1->setEnabled(true);
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        plain(QStringLiteral("路径错误"));
        Button1->setEnabled(true);
        return;
    }
    setRunning(true);
    setStatus(QStringLiteral("开始写明细数据"), QStringLiteral("开始写明细数据.."));
    Step step = Step::Failed;
    try {
        // The BusyScope sits inside the try, so the busy window goes down whether exportFiles
        // returns or throws.
        BusyScope busy(session_);
        step = exportFiles(folder);
    } catch (...) {
        st_run_state->setText(QStringLiteral("数据导出错误!"));
        setRunning(false);
        Button1->setEnabled(true);
        return;
    }
    setRunning(false);
    // A delivery that stopped on a failed step leaves "数据缴销" off until the dialog is opened again.
    if (step == Step::Done)
        finishDisk();
}

TForm2::Step TForm2::exportFiles(const QString& folder)
{
    DetailExportFolder out(folder);
    const auto writeError = [this] {
        raise();
        say(kWriteError);
        return Step::Failed;
    };
    // Both index files must exist before dailyName and detailSlot read them.
    if (!out.prepareIndexes())
        return writeError();
    const MachineInfoResult machine = services_.device.readMachineInfo();
    if (machine.failed()) {
        sayDevice(machine.reply.text(30));
        return Step::Failed;
    }
    // PackMachineNo uses only the first 16 characters of this 20-character cut. The dates come
    // from the texts readPeriod stored.
    const PackedPeriod period = PackPeriod(machine.info.machineNo.left(20), startText_, endText_);

    // The daily totals: the data file first, its index record only once the file is complete, so that no record
    // names a file cut short; a retried transfer of the same period finds its record there and adds none.
    const std::optional<QString> dailyName = out.dailyName(period.machineNo);
    if (!dailyName)
        return writeError();
    DataFileWriter dailyFile(out.path(*dailyName + QStringLiteral(".bin")));
    if (!dailyFile.open())
        return writeError();
    // writeDailyData has already shown its own message, so no write error is added here.
    if (writeDailyData(dailyFile) == Step::Failed)
        return Step::Failed;
    if (!dailyFile.commit() || !out.appendDailyIndex(DailyIndexRecord(period, *dailyName)))
        return writeError();

    // The details: the data file first, its index record only once the file is complete.
    const std::optional<DetailSlot> slot = out.detailSlot(period.machineNo);
    if (!slot)
        return writeError();
    DataFileWriter detailFile(out.path(slot->name + QStringLiteral(".bin")));
    if (!detailFile.open())
        return writeError();
    // An empty count means the device had no detail data. The index record then carries count 0
    // and data-present 0.
    std::optional<int> recordCount;
    if (writeDetailData(detailFile, recordCount) == Step::Failed)
        return Step::Failed;
    if (!detailFile.commit() ||
        !out.writeDetailIndex(
            slot->index, DetailIndexRecord(period, recordCount.value_or(0), slot->name, recordCount.has_value()))) {
        // When the details cannot be committed or indexed, the device is told to stop sending
        // before the write error is shown.
        services_.device.stopSend();
        return writeError();
    }
    return Step::Done;
}

TForm2::Step TForm2::writeDailyData(DataFileWriter& file)
{
    const QDate end = QDate::fromString(endText_.left(10), kDateFormat);
    // A valid end date is written out again in "yyyy-MM-dd". Otherwise its raw first 10 characters
    // are passed on.
    const QString endDate = end.isValid() ? end.toString(kDateFormat) : endText_.left(10);
    // The first packet is asked for by period. Later ones come from readNextDiaryPacket for as
    // long as moreFollows is set.
    DiaryPacketResult packet = services_.device.readDiaryPacket(startText_, endDate);
    if (packet.failed()) {
        sayDevice(packet.reply.text(20));
        return Step::Failed;
    }
    for (;;) {
        // A failed append has already discarded the ".part" file in the writer.
        if (!file.append(packet.record)) {
            raise();
            say(kWriteError);
            return Step::Failed;
        }
        if (!packet.moreFollows)
            return Step::Done;
        packet = services_.device.readNextDiaryPacket();
        // A packet that does not come leaves the daily totals incomplete: they are not written as if whole.
        if (packet.failed()) {
            sayDevice(packet.reply.text(20));
            return Step::Failed;
        }
    }
}

TForm2::Step TForm2::writeDetailData(DataFileWriter& file, std::optional<int>& recordCount)
{
    DiskDetailResult packet = services_.device.readDiskDetails(endText_);
    if (packet.failed()) {
        // No detail data for the period: an empty data file and an index record that says so.
        recordCount.reset();
        sayDevice(packet.reply.text(50));
        return Step::Done;
    }
    // The record count comes from the first packet and goes into the index record once the file is
    // committed.
    recordCount = packet.recordCount;
    for (;;) {
        if (!file.append(packet.data)) {
            // The device still holds data to send, so it is told to stop before the write error is
            // shown.
            services_.device.stopSend();
            raise();
            say(kWriteError);
            return Step::Failed;
        }
        if (!packet.moreFollows)
            return Step::Done;
        packet = services_.device.readNextDiskDetails();
        // The index record would announce records the file does not hold: nothing of this machine's details
        // is written then, and the earlier data file stays as it was.
        if (packet.failed()) {
            raise();
            sayDevice(packet.reply.text(50));
            services_.device.stopSend();
            return Step::Failed;
        }
    }
}

void TForm2::finishDisk()
{
    Button1->setEnabled(true);
    st_run_state->setText(QStringLiteral("数据导出成功!"));
    setRunning(false);
    panel0_->setText(QStringLiteral("数据导出成功...."));
    // The device is told to end the transfer around the success message, and the dialog then
    // closes as accepted.
    services_.device.stopSend();
    raise();
    say(QStringLiteral("导出数据成功"));
    services_.device.stopSend();
    accept();
}

} // namespace talvane
