// SPDX-License-Identifier: MIT
#include "device_init_form.h"

#include "core/counter_rows.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/device_facade.h"
#include "core/gbk.h"
#include "core/prompt_service.h"
#include "core/readout_model.h"
#include "core/session.h"
#include "core/transaction.h"
#include "decimal.h"
#include "printing/report_engine.h"

#include <QAction>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <string>

namespace talvane {

namespace {

// Object name of the tax item window that the session opens once the device is initialised and the
// old tables are handled.
const QString kTaxItemWindow = QStringLiteral("frmkinditem");
// The library's text when the port does not answer; shown when a failed command left no text of its own.
const QString kNoAnswer = QStringLiteral("与端口设备通讯失败");

// Takes the first `bytes` bytes of the reply, trimmed unless `trim` is false; a text that is blank
// even after trimming falls back to kNoAnswer, so an untrimmed reply of spaces also shows
// kNoAnswer.
QString deviceText(const DeviceReply& reply, qsizetype bytes, bool trim = true)
{
    const QString text = trim ? reply.text(bytes).trimmed() : reply.text(bytes);
    return text.trimmed().isEmpty() ? kNoAnswer : text;
}

// The card's amount as "0.00"; an amount the card does not give reads as 0, a text that is no amount as none.
std::optional<QString> moneyText(const QString& deviceText)
{
    // A limit the card leaves blank reads "0.00"; extra decimals round half up to the fen, so
    // "12.345" reads "12.35".
    const QString text = deviceText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("0.00");
    const auto money = taldb::Money::parse(text.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    if (!money)
        return std::nullopt;
    return QString::fromStdString(money->toString());
}

// One row of "C_init" per tax item; a value the device does not give leaves its field empty.
ReportRows taxItemRows(DeviceFacade& device)
{
    ReportRows rows;
    const TaxInfoResult info = device.readTaxInfo();
    for (const TaxItem& item : info.items) {
        QString rate;
        // The rate column stays empty when the rate text is no decimal; "17.00" becomes
        // "17.0000%".
        if (const auto percent = RatePercentText(item.rate))
            rate = *percent + u'%';
        rows.push_back({{QStringLiteral("taxno"), item.code},
                        {QStringLiteral("tax_c"), item.chineseName},
                        {QStringLiteral("tax_rate"), rate},
                        {QStringLiteral("tax_e"), item.englishName}});
    }
    return rows;
}

} // namespace

QString PinCodeText(const QString& userPin)
{
    // At most eight GBK bytes are used, so the text has at most sixteen characters: a PIN "12" is
    // bytes 0x31 0x32 and gives "3132".
    const QByteArray bytes = toGbk(userPin.trimmed()).left(8);
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The high half-byte plus 48 gives '0'..'9' for 0..9 and ':'..'?' for 10..15; byte 0x3A
        // gives "3:".
        text += QChar((byte >> 4) + 48);
        text += QChar((byte & 0x0F) + 48);
    }
    return text.left(16);
}

std::optional<QString> RatePercentText(const QString& percent)
{
    // The library gives the rate in percent ("17.00"); the list shows it with four decimals.
    const auto value = taldb::Decimal<4>::parse(percent.trimmed().toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    // A blank rate is refused here whatever the parser makes of it; "8.12345" rounds half up to
    // "8.1235".
    if (!value || percent.trimmed().isEmpty())
        return std::nullopt;
    return QString::fromStdString(value->toString());
}

InitListOutcome BuildInitList(DeviceFacade& device, const QDate& startDate)
{
    const UserInfoResult user = device.readUserInfo();
    // A failed card read yields no report, only the first 20 bytes of the device's reply as the
    // reason.
    if (user.failed())
        return {std::nullopt, deviceText(user.reply, 20)};
    const UserCardInfo& info = user.info;
    const auto invMax = moneyText(info.invMaxMoney);
    const auto monthMax = moneyText(info.maxInvTaxMoney);
    const auto returnMax = moneyText(info.maxRetTaxMoney);
    // The list is refused if any one limit is not an amount, since the report shows all three.
    if (!invMax || !monthMax || !returnMax)
        return {std::nullopt, QStringLiteral("纳税人信息上传失败！")};

    Report report;
    report.templateName = QStringLiteral("report\\初始化清单.rav");
    report.connection = QStringLiteral("C_init");
    report.parameters = {
        {QStringLiteral("corpname"), info.userName},
        {QStringLiteral("taxreg"), info.taxNumber},
        {QStringLiteral("starttime"), startDate.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("samno"), info.cardSerial},
        {QStringLiteral("qiyongdate"), info.startUseDate},
        {QStringLiteral("youxiaodate"), info.endUseDate},
        {QStringLiteral("taxno"), info.userCode},
        {QStringLiteral("jiezhidate"), info.endMakeDate},
        {QStringLiteral("fenjucode"), info.managerCode},
        {QStringLiteral("pin"), PinCodeText(info.userPin)},
        {QStringLiteral("shenbaoflag"),
         info.declareMode.toInt() == 1 ? QStringLiteral("用户卡申报") : QStringLiteral("其他申报")},
        {QStringLiteral("miane"), *invMax},
        {QStringLiteral("zonge"), *monthMax},
        {QStringLiteral("tuizonge"), *returnMax},
    };
    // The machine number is optional: when the read fails or gives an empty number the parameter
    // is left out. mid(4, 12) keeps twelve characters from the fifth on.
    if (const MachineInfoResult machine = device.readMachineInfo();
        !machine.failed() && !machine.info.machineNo.isEmpty())
        report.parameters.insert(QStringLiteral("machineno"), machine.info.machineNo.mid(4, 12));
    // The tax items are read from the device after the card, one report row each.
    report.rows = taxItemRows(device);
    return {std::move(report), QString()};
}

Tfrm_init::Tfrm_init(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frm_init"));
    setWindowTitle(QStringLiteral("税控器初始化－税种税目上传"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Kept as a member so btninitClick can disable it while the initialisation runs.
    btninit = toolbar->addAction(QStringLiteral("初始化"));
    btninit->setObjectName(QStringLiteral("btninit"));
    connect(btninit, &QAction::triggered, this, &Tfrm_init::btninitClick);
    QAction* btnexit = toolbar->addAction(QStringLiteral("退出"));
    btnexit->setObjectName(QStringLiteral("btnexit"));
    connect(btnexit, &QAction::triggered, this, &Tfrm_init::btnexitClick);

    auto* clock = new QGroupBox(QStringLiteral("税控器时间"), this);
    clock->setObjectName(QStringLiteral("GroupBox1"));
    dt_date = new QDateEdit(clock);
    dt_date->setObjectName(QStringLiteral("dt_date"));
    dt_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dt_date->setCalendarPopup(true);
    dt_time = new QTimeEdit(clock);
    dt_time->setObjectName(QStringLiteral("dt_time"));
    dt_time->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* fields = new QFormLayout(clock);
    fields->addRow(QStringLiteral("日期"), dt_date);
    fields->addRow(QStringLiteral("时间"), dt_time);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status_ = new QLabel(status);
    status_->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(clock);
    layout->addStretch(1);
    layout->addWidget(status);
}

void Tfrm_init::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events from the window system, such as restoring from minimised, are skipped. The clock
    // is filled with the current time only when the program shows the window, so an operator's
    // edit is not overwritten.
    if (event->spontaneous())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    dt_date->setDate(now.date());
    dt_time->setTime(now.time());
}

void Tfrm_init::btninitClick()
{
    status_->setText(QStringLiteral("正在初始化税控器..."));
    const QString dateText = dt_date->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString timeText = dt_time->time().toString(QStringLiteral("HH:mm"));
    // Disabled during the prompts and device calls, so the action cannot be triggered again from
    // inside them.
    btninit->setEnabled(false);
    const InitStep step = initialise(dateText, timeText);
    btninit->setEnabled(true);
    // Stopped keeps the window open for another try and clears the progress text.
    if (step == InitStep::Stopped) {
        status_->clear();
        return;
    }
    // Only a device initialised in this run clears the tables and opens the tax item window;
    // DeviceUntouched just closes the form.
    if (step == InitStep::Initialised) {
        clearTables();
        session_.windows().open(kTaxItemWindow);
    }
    close();
}

Tfrm_init::InitStep Tfrm_init::initialise(const QString& dateText, const QString& timeText)
{
    DeviceFacade& device = services_.device;
    // A device that does not answer has no state: reading its silence as "initialised" would close the window
    // over a device that may well be new.
    const DeviceStateResult state = device.readDeviceState();
    if (!state.reached()) {
        services_.prompt.information(this, deviceText(state.reply, 50));
        return InitStep::Stopped;
    }
    // Only a device still in its self-check state counts as new; any other state stops here
    // without a device command.
    if (!state.is(DeviceState::SelfCheck)) {
        services_.prompt.information(this, QStringLiteral("税控器已经初始化"));
        return InitStep::DeviceUntouched;
    }
    if (!services_.prompt.question(this, QStringLiteral("初始化时间：") + dateText + u' ' + timeText +
                                             QStringLiteral(".确认初始化？")))
        return InitStep::Stopped;
    const CommandResult begin = device.beginInit();
    if (begin.failed()) {
        // The begin command's reply is shown untrimmed, unlike the other replies.
        services_.prompt.information(this, deviceText(begin.reply, 50, false));
        return InitStep::Stopped;
    }
    const CommandResult time = device.setDeviceTime(dt_date->date(), dt_time->time());
    if (time.failed()) {
        services_.prompt.information(this, deviceText(time.reply, 50));
        // A clock that cannot be set returns DeviceUntouched, so the form closes without
        // initialising or clearing tables.
        return InitStep::DeviceUntouched;
    }
    const CommandResult init = device.initDevice();
    if (init.failed()) {
        services_.prompt.information(this, deviceText(init.reply, 50));
        // A failed initialisation keeps the window open so the operator can try again.
        return InitStep::Stopped;
    }
    status_->setText(QStringLiteral("初始化税控器完成！"));
    services_.prompt.information(this, QStringLiteral("初始化税控器成功!"));
    // The result is Initialised whether or not the list is printed.
    if (services_.prompt.question(this, QStringLiteral("是否打印初始化清单?")))
        printInitList();
    return InitStep::Initialised;
}

void Tfrm_init::printInitList()
{
    // The start date is the one in the date field, not a date read back from the device.
    const InitListOutcome list = BuildInitList(services_.device, dt_date->date());
    if (!list.report) {
        services_.prompt.information(this, list.error);
        return;
    }
    services_.reports.run(this, *list.report);
}

// The device starts this counter afresh: the invoices and the taxpayer row stored under its machine number go, once
// the operator has agreed and a backup holds them. Other counters' rows and the shop's products stay; the tax
// items are replaced when the tax item window saves the device's own. The tax-paid row is written when missing.
void Tfrm_init::clearTables()
{
    const QString machine = session_.machineNo();
    const Sql quiet = sql_.quiet();
    // If the counting fails, nothing is deleted and the tax-paid row is not checked.
    const auto rows = CountCounterRows(quiet, machine);
    if (!rows) {
        services_.prompt.information(this, QStringLiteral("数据库清空失败！"));
        return;
    }
    // The operator is asked only when this machine number has invoices or a taxpayer row.
    bool remove =
        (rows->invoices > 0 || rows->taxpayer) &&
        services_.prompt.question(this, DescribeCounterRows(machine, *rows) +
                                            QStringLiteral("将被删除，其他收款机的数据不受影响。确认删除吗？"));
    // A backup is taken only when invoices would go; a taxpayer row alone is deleted without one.
    // A failed backup cancels the deletion, but the tax-paid row is still ensured below.
    if (remove && rows->invoices > 0) {
        if (const AutomaticBackup backup = automaticBackup(services_.data, QStringLiteral("初始化前")); backup.error) {
            services_.prompt.information(this, *backup.error + QStringLiteral("\n数据未删除。"));
            remove = false;
        }
    }
    // The deletions and the tax-paid row run inside one RunTransaction call, and a false return
    // from the lambda is reported as a failure.
    const bool cleared = RunTransaction(quiet.database(), [&] {
        if (remove && !(DeleteCounterInvoices(quiet, machine) && DeleteCounterTaxpayer(quiet, machine)))
            return false;
        // When tb_taxinfo is empty, one row with flag "0" is inserted.
        const auto taxPaid = quiet.scalar(QStringLiteral("select count(*) from tb_taxinfo"));
        return taxPaid && (taxPaid->toInt() > 0 ||
                           quiet.execute(QStringLiteral("insert into tb_taxinfo(flag, taxdate) values(?, ?)"),
                                         {QStringLiteral("0"), QStringLiteral("2006-01-01")}));
    });
    // A run that deleted nothing and succeeded stays silent; a deletion or any failure is
    // reported.
    if (remove || !cleared)
        services_.prompt.information(this,
                                     cleared ? QStringLiteral("数据库清空成功！") : QStringLiteral("数据库清空失败！"));
}

void Tfrm_init::btnexitClick() { close(); }

} // namespace talvane
