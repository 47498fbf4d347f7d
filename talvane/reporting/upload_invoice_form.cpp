// SPDX-License-Identifier: MIT
#include "upload_invoice_form.h"

#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/readout_model.h"
#include "core/seller.h"
#include "core/session.h"
#include "core/transaction.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "printing/report_engine.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

using taldb::Money;

// The device's values are read into 30-byte buffers, and so is its message.
constexpr int kValueBytes = 30;
// kMessageBytes is the length used to read the device's reply, which is shown when a read-out is
// refused or broken off.
constexpr qsizetype kMessageBytes = 30;

// This is the text form in which the date range goes to the device, to the tb_bill query and to
// the reports.
QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Builds a named date picker with a calendar popup, displaying dates in dateText's form.
QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

// An invoice number: at most eight digits; Enter moves on as Tab does.
QLineEdit* numberEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(8);
    // The validator takes only digits, up to eight, or empty text. expectedRecords can then read
    // the bounds with toInt, and an empty edit gives no guess.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edit));
    // Enter hands focus to the next widget in the focus chain, with the same reason Tab would
    // give.
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] {
        if (QWidget* next = edit->nextInFocusChain())
            next->setFocus(Qt::TabFocusReason);
    });
    return edit;
}

// The keys of an invoice record, the column each is stored in and listed under.
struct InvoiceField {
    // key is the getter's key prefix; the record number is appended to it.
    const char* key;
    // column is both the tb_invinfoup column the value is stored in and the list column it is
    // shown under.
    const char* column;
};
// The order matters twice. storeRecord appends values in this order to match its insert's column
// list, and t_invmx_bClick maps select column c to kFields[c].
const InvoiceField kFields[] = {{"openTimeNo", "openTime"}, {"invNo", "invNo"},           {"netPriceNo", "netPrice"},
                                {"billTypeNo", "billType"}, {"waterCodeNo", "waterCode"}, {"formerInvNo", "formerInv"}};

} // namespace

Tfrminvsend::Tfrminvsend(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frminvsend"));
    setWindowTitle(QStringLiteral("发票信息上传"));

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ToolBar1"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a named toolbar action wired to a slot. The returned pointer is kept for the actions
    // that are switched on and off around a read-out.
    const auto action = [&](const char* name, const QString& text, void (Tfrminvsend::*slot)()) {
        QAction* a = toolbar_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    upload_ = action("ToolButton1", QStringLiteral("上传"), &Tfrminvsend::ToolButton1Click);
    t_invmx_b_ = action("t_invmx_b", QStringLiteral("发票明细表"), &Tfrminvsend::t_invmx_bClick);
    t_invmxstat_b_ = action("t_invmxstat_b", QStringLiteral("发票汇总表"), &Tfrminvsend::t_invmxstat_bClick);
    action("ToolButton4", QStringLiteral("返回"), &Tfrminvsend::ToolButton4Click);
    // Both reports describe totals_ and the stored rows, so they stay off until a read-out has
    // stored something.
    t_invmx_b_->setEnabled(false);
    t_invmxstat_b_->setEnabled(false);

    const QDate today = QDate::currentDate();
    auto* group = new QGroupBox(QStringLiteral("选择上传条件"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    rb1_ = new QRadioButton(QStringLiteral("按发票号上传"), group);
    rb1_->setObjectName(QStringLiteral("rb1"));
    // Upload by number is the default; ToolButton1Click reads the choice again at each upload.
    rb1_->setChecked(true);
    rb2_ = new QRadioButton(QStringLiteral("按时间上传"), group);
    rb2_->setObjectName(QStringLiteral("rb2"));
    e_stNo_ = numberEdit(group, "e_stNo");
    e_edNo_ = numberEdit(group, "e_edNo");
    // The date range defaults to a month back through tomorrow.
    dt_start_ = dateEdit(group, "dt_start", today.addMonths(-1));
    dt_end_ = dateEdit(group, "dt_end", today.addDays(1));
    auto* conditions = new QGridLayout(group);
    conditions->addWidget(rb1_, 0, 0);
    conditions->addWidget(new QLabel(QStringLiteral("起 始 号"), group), 0, 1);
    conditions->addWidget(e_stNo_, 0, 2);
    conditions->addWidget(new QLabel(QStringLiteral("终 止 号"), group), 0, 3);
    conditions->addWidget(e_edNo_, 0, 4);
    conditions->addWidget(rb2_, 1, 0);
    conditions->addWidget(new QLabel(QStringLiteral("起始时间"), group), 1, 1);
    conditions->addWidget(dt_start_, 1, 2);
    conditions->addWidget(new QLabel(QStringLiteral("终止时间"), group), 1, 3);
    conditions->addWidget(dt_end_, 1, 4);
    conditions->setColumnStretch(5, 1);

    rows_ = new ReadoutModel({{QStringLiteral("serial"), QStringLiteral("流水号")},
                              {QStringLiteral("openTime"), QStringLiteral("开票日期"), GridKind::Date},
                              {QStringLiteral("invNo"), QStringLiteral("发票号码")},
                              {QStringLiteral("netPrice"), QStringLiteral("发票额"), GridKind::Decimal},
                              {QStringLiteral("billType"), QStringLiteral("票据状态")},
                              {QStringLiteral("waterCode"), QStringLiteral("防伪码")},
                              {QStringLiteral("formerInv"), QStringLiteral("原发票号")}},
                             this);
    L_V_ = new QTableView(this);
    L_V_->setObjectName(QStringLiteral("L_V"));
    // GridTools wraps the list and adds export of the listed rows.
    auto* tools = new GridTools(L_V_, rows_, this);
    tools->enableExport(services_.prompt, QStringLiteral("发票信息"));
    L_V_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    L_V_->setSelectionBehavior(QAbstractItemView::SelectRows);
    L_V_->verticalHeader()->hide();
    L_V_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    L_V_->horizontalHeader()->setStretchLastSection(true);
    // The serial number column is there for the list's sake only: it has no width.
    L_V_->setColumnHidden(0, true);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    panel0_ = new QLabel(QStringLiteral(" "), status);
    panel0_->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(panel0_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar_);
    layout->addWidget(group);
    layout->addWidget(tools);
    layout->addWidget(L_V_, 1);
    layout->addWidget(status);

    // ToolButton1Click begins and ends progress_ around each read-out, counting invoices.
    progress_ = new ReadoutProgress(QStringLiteral("发票信息上传"), QStringLiteral("张"), this);
}

void Tfrminvsend::closeEvent(QCloseEvent* event)
{
    // While a read-out runs, the device and an open transaction are in use, so closing is refused.
    if (reading_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Tfrminvsend::ToolButton4Click() { close(); }

// The session's machine number keys this window's delete, insert and report queries on
// tb_invinfoup.
QString Tfrminvsend::machineNo() const { return session_.machineNo(); }

std::optional<int> Tfrminvsend::expectedRecords() const
{
    // Numbers 00000101 to 00000150 expect 50 invoices. Empty, non-numeric or reversed bounds give
    // no guess.
    if (totals_.byNumber) {
        bool firstOk = false;
        bool lastOk = false;
        const int first = totals_.from.toInt(&firstOk);
        const int last = totals_.to.toInt(&lastOk);
        if (firstOk && lastOk && first <= last)
            return last - first + 1;
        return std::nullopt;
    }
    // By date: the invoices this program issued in those days are a fair guess.
    const auto count =
        sql_.quiet().scalar(QStringLiteral("select count(*) from tb_bill where opentime >= ? and opentime < ?"),
                            {totals_.from, dateText(dt_end_->date().addDays(1))});
    return count && count->isValid() ? std::optional<int>(count->toInt()) : std::nullopt;
}

bool Tfrminvsend::storeRecord(int i)
{
    // The set comes from totals_.byNumber, which ToolButton1Click fixes before the read-out
    // starts.
    const UploadSet set = totals_.byNumber ? UploadSet::InvoicesByNumber : UploadSet::InvoicesByDate;
    const QString suffix = QString::number(i);
    // Every row gets serial "1"; that column is hidden from view.
    ReadoutRow row{{QStringLiteral("serial"), QStringLiteral("1")}};
    QVariantList values;
    for (const InvoiceField& field : kFields) {
        const std::optional<QString> value =
            uploadValue(services_.device, set, QString::fromLatin1(field.key) + suffix, kValueBytes);
        const QString column = QString::fromLatin1(field.column);
        // A key the getter does not find stores NULL and leaves that column out of the listed row.
        if (!value) {
            values << QVariant();
            continue;
        }
        QString shown = *value;
        QVariant stored = shown;
        if (column == QLatin1String("netPrice")) {
            // The amount as a count of fen; an amount that is no amount is kept as none and counts as 0.
            stored = taldb::sqlValueFromText(value->trimmed(), u"tb_invinfoup", u"netPrice").value_or(QVariant());
        } else if (column == QLatin1String("billType")) {
            // The bill type needs this invoice's amount, so netPriceNo is read again. A missing or
            // malformed amount counts as 0 in the totals.
            const Money amount = taldb::parseDecimal<2>(uploadValue(services_.device, set,
                                                                    QStringLiteral("netPriceNo") + suffix, kValueBytes)
                                                            .value_or(QString())
                                                            .trimmed())
                                     .value_or(Money{});
            // Kinds 1, 2 and 3 are counted and labelled, and only kinds 1 and 2 add their amount
            // to a total. Any other value is shown and stored as the device gave it.
            const int kind = value->trimmed().toInt();
            if (kind == 1) {
                shown = QStringLiteral("正常票");
                ++totals_.normal;
                const auto sum = totals_.normalAmount.plus(amount);
                // plus gives none when the sum would overflow. The total then keeps its last
                // value, and amountOverflow_ is set for the message after the read-out.
                amountOverflow_ = amountOverflow_ || !sum;
                totals_.normalAmount = sum.value_or(totals_.normalAmount);
            } else if (kind == 2) {
                shown = QStringLiteral("退票");
                ++totals_.returned;
                const auto sum = totals_.returnedAmount.plus(amount);
                amountOverflow_ = amountOverflow_ || !sum;
                totals_.returnedAmount = sum.value_or(totals_.returnedAmount);
            } else if (kind == 3) {
                shown = QStringLiteral("废票");
                ++totals_.voided;
            }
            // billType stores the label, not the number the device gave.
            stored = shown;
        }
        row.insert(column, shown);
        values << stored;
    }
    // Only the insert is timed here; its time is added to timing_.database.
    const auto writing = std::chrono::steady_clock::now();
    const bool written = sql_.quiet().execute(
        QStringLiteral("insert into tb_invinfoup(openTime, invNo, netPrice, billType, waterCode, formerInv, "
                       "machineno) values(?, ?, ?, ?, ?, ?, ?)"),
        QVariantList(values) << machineNo());
    timing_.database += std::chrono::steady_clock::now() - writing;
    if (!written)
        return false;
    // A row is listed only after it is stored, so the list matches the table inside the
    // transaction.
    rows_->appendReadout(row);
    return true;
}

void Tfrminvsend::ToolButton1Click()
{
    rows_->clearRows();
    // The totals, the overflow flag and the range are reset here and captured in totals_. The
    // reports then describe this read-out even if the edits change later.
    totals_ = Totals{};
    amountOverflow_ = false;
    totals_.byNumber = rb1_->isChecked();
    totals_.from = totals_.byNumber ? e_stNo_->text().trimmed() : dateText(dt_start_->date());
    totals_.to = totals_.byNumber ? e_edNo_->text().trimmed() : dateText(dt_end_->date());
    // reading_ blocks closing, and upload and both reports stay off while the device is read.
    reading_ = true;
    t_invmx_b_->setEnabled(false);
    t_invmxstat_b_->setEnabled(false);
    upload_->setEnabled(false);
    panel0_->setText(QStringLiteral(" "));

    ReadoutSummary summary;
    using Clock = std::chrono::steady_clock;
    timing_ = ReadoutTiming{};
    const auto started = Clock::now();
    Clock::time_point blockEnd;
    // One transaction for the read-out; a read-out that the device broke off or the operator cancelled keeps
    // what it read, and only a failed write undoes it all.
    const bool stored = RunTransaction(sql_.database(), [&] {
        // Only this counter's earlier read-out goes: the counters sharing the database keep theirs.
        if (!sql_.quiet().execute(QStringLiteral("delete from tb_invinfoup where machineno = ?"), {machineNo()}))
            return false;
        // The delete's time, counted from the start, goes to the database share of the timing.
        timing_.database += Clock::now() - started;
        progress_->begin(expectedRecords());
        int read = 0;
        summary = RunUploadReadout(
            services_.device, totals_.byNumber ? UploadSet::InvoicesByNumber : UploadSet::InvoicesByDate, totals_.from,
            totals_.to,
            [&](int i) {
                // The report actions come on with the first record, before it is stored. After the
                // transaction they are set again from its result.
                if (read == 0) {
                    t_invmx_b_->setEnabled(true);
                    t_invmxstat_b_->setEnabled(true);
                }
                // A failed insert ends the read-out as RecordFailed. The block then returns false,
                // so the transaction undoes the delete and every insert.
                if (!storeRecord(i))
                    return false;
                panel0_->setText(QStringLiteral("已经读取发票张数：%1").arg(++read));
                return true;
            },
            progress_, &timing_);
        progress_->end();
        blockEnd = Clock::now();
        // A Refused, Interrupted or Cancelled end returns true and commits whatever was read.
        return summary.end != ReadoutEnd::RecordFailed;
    });
    // The commit (or the rollback) is the database's too.
    if (blockEnd != Clock::time_point{})
        timing_.database += Clock::now() - blockEnd;
    // Reports are offered whenever the rows were kept, even after a break or a cancel. A refusal
    // or a rollback leaves them off.
    if (summary.end != ReadoutEnd::Refused && stored) {
        t_invmx_b_->setEnabled(true);
        t_invmxstat_b_->setEnabled(true);
    } else {
        t_invmx_b_->setEnabled(false);
        t_invmxstat_b_->setEnabled(false);
    }
    upload_->setEnabled(true);
    reading_ = false;

    // After a rollback the table holds this counter's earlier rows again, so the list and panel
    // from this read-out are cleared.
    if (!stored) {
        rows_->clearRows();
        panel0_->setText(QStringLiteral(" "));
        services_.prompt.error(this, QStringLiteral("发票信息上传失败！"));
    } else if (summary.end == ReadoutEnd::Refused) {
        services_.prompt.information(this, summary.reply.text(kMessageBytes).trimmed());
    } else if (summary.end == ReadoutEnd::Interrupted) {
        services_.prompt.information(this, QStringLiteral("读取中断：%1，已读取 %2 张")
                                               .arg(summary.reply.text(kMessageBytes).trimmed())
                                               .arg(summary.records));
    } else if (summary.end == ReadoutEnd::Cancelled) {
        services_.prompt.information(this, QStringLiteral("已读取 %1 张，已取消").arg(summary.records));
    }
    // The overflow message comes after the outcome message, as a second prompt.
    if (amountOverflow_)
        services_.prompt.error(this, QStringLiteral("发票金额合计超出范围"));
}

void Tfrminvsend::t_invmx_bClick()
{
    // The range is both bounds joined by "<-->", either invoice numbers such as
    // 00000101<-->00000150 or two dates.
    const QString range = totals_.from + QStringLiteral("<-->") + totals_.to;
    Report report;
    report.templateName = QStringLiteral("\\report\\发票明细数据报表.rav");
    report.parameters = {
        {QStringLiteral("machineno"), machineNo()},
        {QStringLiteral("stat_date"), range},
        {QStringLiteral("user_name"), session_.operatorName()},
        {QStringLiteral("totalinfo"), QStringLiteral("正常票份数:%1 正常票金额:%2 废票份数:%3 退票份数:%4 退票金额:%5")
                                          .arg(totals_.normal)
                                          .arg(taldb::toQString(totals_.normalAmount))
                                          .arg(totals_.voided)
                                          .arg(totals_.returned)
                                          .arg(taldb::toQString(totals_.returnedAmount))}};
    report.connection = QStringLiteral("rd_invmxinfo");
    // The report rows come from the table, not the list, so the report shows what the transaction
    // kept for this counter.
    auto query = sql_.select(
        QStringLiteral("select openTime, invNo, netPrice, billType, waterCode, formerInv from tb_invinfoup where "
                       "machineno = ?"),
        {machineNo()});
    // A failed select runs no report.
    if (!query)
        return;
    while (query->next()) {
        ReportRow row;
        // c indexes both the select's columns and kFields, which list the same six columns in the
        // same order.
        for (int c = 0; c < 6; ++c) {
            const QString column = QString::fromLatin1(kFields[c].column);
            // netPrice is turned from its stored form back into text; a value that cannot be
            // converted is shown empty.
            row.insert(column,
                       column == QLatin1String("netPrice")
                           ? taldb::textFromSqlValue(query->value(c), u"tb_invinfoup", u"netPrice").value_or(QString())
                           : query->value(c).toString());
        }
        report.rows << row;
    }
    services_.reports.run(this, report);
}

void Tfrminvsend::t_invmxstat_bClick()
{
    // The summary needs the seller's name and tax number; when they cannot be read, no report
    // runs.
    const std::optional<Seller> seller = ReadTaxpayerSeller(services_, session_, this);
    if (!seller)
        return;
    Report report;
    report.templateName = QStringLiteral("\\report\\发票使用汇总数据报表.rav");
    report.parameters = {
        {QStringLiteral("machineno"), machineNo()},
        {QStringLiteral("corpname"), seller->name},
        {QStringLiteral("taxreg"), seller->taxNo},
        {QStringLiteral("statinfo"), totals_.byNumber ? QStringLiteral("发票号码:") : QStringLiteral("开票日期:")},
        {QStringLiteral("starttime"), totals_.from},
        {QStringLiteral("endtime"), totals_.to},
        {QStringLiteral("normal"), QString::number(totals_.normal)},
        {QStringLiteral("amount"), taldb::toQString(totals_.normalAmount)},
        {QStringLiteral("invalid"), QString::number(totals_.voided)},
        {QStringLiteral("reback"), QString::number(totals_.returned)},
        {QStringLiteral("reamount"), taldb::toQString(totals_.returnedAmount)}};
    services_.reports.run(this, report);
}

} // namespace talvane
