// SPDX-License-Identifier: MIT
#include "upload_declare_forms.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/machine_key.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/readout_model.h"
#include "core/session.h"
#include "core/transaction.h"
#include "decimal_sql.h"
#include "decimal_text.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

using taldb::Money;

// The device's values are read into 16-byte buffers; its message into 30.
constexpr int kValueBytes = 16;
// kMessageBytes is the length used to read the device's reply text. That text is shown when the
// device refuses a read-out or breaks it off.
constexpr qsizetype kMessageBytes = 30;
// Each record has six tax-item slots, numbered 1 to 6, and the key suffixes and column lists are
// built from this count. insertStatement's 25 repeated placeholders assume exactly six slots.
constexpr int kSlots = 6;

// One message covers both a failed insert and a record whose values did not parse. bitreadClick
// shows it either way.
const QString kFailed = QStringLiteral("申报数据上传失败！");

// Builds a named date picker with a calendar popup, in the same yyyy-MM-dd form that dateText
// produces.
QDateEdit* dateEdit(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    return edit;
}

// This is the text form in which the range goes to the device and to the tb_bill queries.
QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// One record's values as the getter gives them, trimmed; a key it does not find reads as none.
class RecordValues {
  public:
    // The record number is kept as text, because every key read for this record ends with it.
    // Record 3 reads keys such as startdateno3.
    RecordValues(DeviceFacade& device, UploadSet set, int record)
        : device_(device), set_(set), record_(QString::number(record))
    {
    }
    // The key is the field, then the record number, then, for slots above 0, an underscore and the
    // slot. On record 3, text("amountNo", 2) asks for amountNo3_2, and slot 0 adds no suffix.
    std::optional<QString> text(const char* field, int slot = 0) const
    {
        QString key = QString::fromLatin1(field) + record_;
        if (slot > 0)
            key += u'_' + QString::number(slot);
        const auto value = uploadValue(device_, set_, key, kValueBytes);
        return value ? std::optional<QString>(value->trimmed()) : std::nullopt;
    }
    // A count; 0 when absent, none when it is no whole number.
    std::optional<int> count(const char* field, int slot = 0) const
    {
        const auto value = text(field, slot);
        if (!value)
            return 0;
        // An absent field gives 0, " 12" gives 12 after trimming, and "1a" gives none. storeRecord
        // treats none as a bad value.
        bool ok = false;
        const int n = value->toInt(&ok);
        return ok ? std::optional<int>(n) : std::nullopt;
    }
    // An amount in fen; 0 when absent, none when it is no amount.
    std::optional<Money> money(const char* field, int slot = 0) const
    {
        const auto value = text(field, slot);
        if (!value)
            return Money{};
        // parseDecimal<2> reads text with up to two decimals as fen, so "12.50" becomes 1250. Its
        // empty result, for text that is no amount, is passed straight up.
        return taldb::parseDecimal<2>(*value);
    }

  private:
    DeviceFacade& device_;
    UploadSet set_;
    QString record_;
};

// These are the grid's visible columns, in the same order as gridStatement's first columns. Daily
// totals have 7 (one date), declarations 8 (start and end date), and showRows hides every query
// column past this count.
QList<GridColumn> gridColumns(bool daily)
{
    QList<GridColumn> columns{GridColumn::date(daily ? QStringLiteral("累计日期") : QStringLiteral("起始日期"))};
    if (!daily)
        columns << GridColumn::date(QStringLiteral("终止日期"));
    columns << GridColumn::text(QStringLiteral("机器编号"))
            << GridColumn::decimal(QStringLiteral("正常票额"), QStringLiteral("tb_declare"), QStringLiteral("amount"))
            << GridColumn::decimal(QStringLiteral("退票额"), QStringLiteral("tb_declare"), QStringLiteral("reamount"))
            << GridColumn::text(QStringLiteral("正常票数")) << GridColumn::text(QStringLiteral("退票数"))
            << GridColumn::text(QStringLiteral("废票数"));
    return columns;
}

// The grid's query puts the shown columns first, then the 18 taxitemcode/amount/reamount columns
// of the six slots, which DBGrid1CellClick reads from the row record. Daily totals leave out
// enddate, because storeRecord writes it as the text "null".
QString gridStatement(bool daily)
{
    QString columns = daily ? QStringLiteral("startdate, machineno") : QStringLiteral("startdate, enddate, machineno");
    columns += QStringLiteral(", amount, reamount, normalbill, reback, invalid");
    for (int k = 1; k <= kSlots; ++k)
        columns += QStringLiteral(", taxitemcode%1, amount%1, reamount%1").arg(k);
    return QStringLiteral("select ") + columns +
           QStringLiteral(" from tb_declare where machineno = ? order by startdate");
}

// The column order must match the order in which storeRecord appends values: dates, machine
// number, the three counts, the six slot triples, then the two totals. That is 6 + 18 + 2 = 26
// columns, matched by one ? plus 25 of ", ?".
QString insertStatement()
{
    QString columns = QStringLiteral("startdate, enddate, machineno, normalbill, reback, invalid");
    for (int k = 1; k <= kSlots; ++k)
        columns += QStringLiteral(", taxitemcode%1, amount%1, reamount%1").arg(k);
    columns += QStringLiteral(", amount, reamount");
    return QStringLiteral("insert into tb_declare(%1) values(?%2)").arg(columns, QStringLiteral(", ?").repeated(25));
}

} // namespace

DeclareUploadWindow::DeclareUploadWindow(AppServices& services, Session& session, UploadSet set, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), set_(set),
      sql_(services.data.database(), services.prompt, this)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto* group = new QGroupBox(QStringLiteral("上传时间选择"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* dates = new QHBoxLayout(group);
    // Daily totals ask for a range that by default starts a month back and ends tomorrow.
    if (daily()) {
        dt_start_ = dateEdit(group, "dt_start", now.date().addMonths(-1));
        dt_end_ = dateEdit(group, "dt_end", now.date().addDays(1));
        dates->addWidget(new QLabel(QStringLiteral("起始时间"), group));
        dates->addWidget(dt_start_);
        dates->addSpacing(12);
        dates->addWidget(new QLabel(QStringLiteral("终止时间"), group));
        dates->addWidget(dt_end_);
    } else {
        // Declarations take one date. dt_end_ still exists and bitreadClick still reads it as the
        // range's end, so it stays at today and is hidden.
        dt_start_ = dateEdit(group, "dt_start", now.date());
        dt_end_ = dateEdit(group, "dt_end", now.date());
        dt_end_->hide();
        dates->addWidget(new QLabel(QStringLiteral("时间"), group));
        dates->addWidget(dt_start_);
    }
    dates->addStretch(1);
    bitread_ = new QPushButton(QStringLiteral("读取"), group);
    bitread_->setObjectName(QStringLiteral("bitread"));
    auto* back = new QPushButton(QStringLiteral("返回"), group);
    back->setObjectName(QStringLiteral("BitBtn2"));
    dates->addWidget(bitread_);
    dates->addWidget(back);
    connect(bitread_, &QPushButton::clicked, this, &DeclareUploadWindow::bitreadClick);
    connect(back, &QPushButton::clicked, this, &DeclareUploadWindow::BitBtn2Click);

    grid_ = new QueryGridModel(sql_, gridColumns(daily()), this);
    DBGrid1_ = new QTableView(this);
    DBGrid1_->setObjectName(QStringLiteral("DBGrid1"));
    // The read-out's periods are few: sorted and filtered in the window.
    gridTools_ = new GridTools(DBGrid1_, grid_, this);
    gridTools_->enableExport(services_.prompt, daily() ? QStringLiteral("日累计信息") : QStringLiteral("申报数据"));
    DBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A row click fills lv_ with the tax items stored in the clicked record.
    connect(DBGrid1_, &QTableView::clicked, this, &DeclareUploadWindow::DBGrid1CellClick);

    items_ = new ReadoutModel({{QStringLiteral("code"), QStringLiteral("税类序号")},
                               {QStringLiteral("name"), QStringLiteral("税目名称")},
                               {QStringLiteral("amount"), QStringLiteral("正常票额"), GridKind::Decimal},
                               {QStringLiteral("reamount"), QStringLiteral("退票金额"), GridKind::Decimal}},
                              this);
    lv_ = new QTableView(this);
    lv_->setObjectName(QStringLiteral("lv"));
    lv_->setModel(items_);
    lv_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    lv_->verticalHeader()->hide();

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // Panel 0 holds the record count and panel 1 the totals. showSummary fills both, for daily
    // totals only, and bitreadClick blanks panel 0 before each read-out.
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(QStringLiteral(" "), status);
        panels_[i]->setObjectName(QStringLiteral("StatusBar1_panel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addWidget(panels_[i], i == 0 ? 1 : 3);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(gridTools_);
    layout->addWidget(DBGrid1_, 3);
    layout->addWidget(lv_, 2);
    layout->addWidget(status);

    // bitreadClick begins and ends progress_ around each read-out, inside the transaction.
    progress_ = new ReadoutProgress(daily() ? QStringLiteral("日累计信息上传") : QStringLiteral("申报数据上传"),
                                    QStringLiteral("条"), this);
}

Tfrmdiarysend::Tfrmdiarysend(AppServices& services, Session& session, QWidget* parent)
    : DeclareUploadWindow(services, session, UploadSet::DailyTotals, parent)
{
    setObjectName(QStringLiteral("frmdiarysend"));
    setWindowTitle(QStringLiteral("日累计信息上传"));
}

Tfrmdeclaredata::Tfrmdeclaredata(AppServices& services, Session& session, QWidget* parent)
    : DeclareUploadWindow(services, session, UploadSet::Declarations, parent)
{
    setObjectName(QStringLiteral("frmdeclaredata"));
    setWindowTitle(QStringLiteral("申报数据上传"));
}

void DeclareUploadWindow::closeEvent(QCloseEvent* event)
{
    // The read-out holds the device and an open transaction: the window stays until it has ended.
    if (reading_) {
        // Ignoring the event keeps the window open; the operator can close it once reading_ is
        // false again.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void DeclareUploadWindow::BitBtn2Click() { close(); }

// Characters 5 to 16 of the machine number the library read at connection time; the session's when the library
// has none, "null" when neither is known.
QString DeclareUploadWindow::machineNumber()
{
    // The stored number is cut to 12 characters starting at index 4, so a 16-character number
    // keeps its last 12. This value keys every delete, insert and select on tb_declare in this
    // window, so all of them must go through this method.
    if (const QString stored = services_.device.storedMachineNo(); !stored.isEmpty())
        return stored.mid(4, 12);
    return session_.machineNo().isEmpty() ? QStringLiteral("null") : session_.machineNo();
}

std::optional<int> DeclareUploadWindow::expectedRecords() const
{
    // Declarations give no guess, so the progress runs without an expected total.
    if (!daily())
        return std::nullopt;
    // One record per day with invoices: the days on which this program issued invoices are a fair guess.
    const auto days = sql_.quiet().scalar(
        QStringLiteral("select count(distinct substr(opentime, 1, 10)) from tb_bill where opentime >= ? and "
                       "opentime < ?"),
        {dateText(dt_start_->date()), dateText(dt_end_->date().addDays(1))});
    // If invoices were issued on 5 distinct days between the start and the day after the end, the
    // progress expects 5 records. A failed query gives none, not 0.
    return days && days->isValid() ? std::optional<int>(days->toInt()) : std::nullopt;
}

bool DeclareUploadWindow::storeRecord(int i, const QString& machineNo, bool& badValue)
{
    const RecordValues r(services_.device, set_, i);
    QVariantList values;
    // A daily record has one date, and its end-date column gets the text "null". A date the getter
    // does not find is written as "null" too.
    if (daily()) {
        values << r.text("daydateno").value_or(QStringLiteral("null")) << QStringLiteral("null");
    } else {
        values << r.text("startdateno").value_or(QStringLiteral("null"))
               << r.text("enddateno").value_or(QStringLiteral("null"));
    }
    values << machineNo;
    // The three counts go into normalbill, reback and invalid. A missing count is stored as 0; one
    // that does not parse stops the record.
    for (const char* field : {"invNumsNo", "reInvNumsNo", "invalidNo"}) {
        const auto n = r.count(field);
        // The expression sets badValue and returns false in one step. The readout callback then
        // reports a failed record.
        if (!n)
            return !(badValue = true);
        values << *n;
    }
    std::optional<Money> amount = Money{};
    std::optional<Money> reamount = Money{};
    // A slot with no code from the device is written as code 0 and two zero amounts.
    // DBGrid1CellClick skips codes at or below 0.
    for (int k = 1; k <= kSlots; ++k) {
        if (!r.text("taxitemNumberNo", k)) {
            values << 0 << taldb::toSqlValue(Money{}) << taldb::toSqlValue(Money{});
            continue;
        }
        const auto code = r.count("taxitemNumberNo", k);
        const auto normal = r.money("amountNo", k);
        const auto returned = r.money("reAmountNo", k);
        if (!code || !normal || !returned)
            return !(badValue = true);
        values << *code << taldb::toSqlValue(*normal) << taldb::toSqlValue(*returned);
        // Daily totals are the sums of the slot amounts: slots of 10.00 and 2.50 give an amount of
        // 1250 fen. plus gives none on overflow, and once a total is none it stays none and the
        // record is refused below.
        amount = amount ? amount->plus(*normal) : std::nullopt;
        reamount = reamount ? reamount->plus(*returned) : std::nullopt;
    }
    if (!daily()) {
        // A declaration record carries its own totals.
        amount = r.money("samAmountNo");
        reamount = r.money("samReturnAmount");
    }
    // For declarations, a missing total reads as 0, while a malformed total or an overflowed daily
    // sum stops the record here.
    if (!amount || !reamount)
        return !(badValue = true);
    values << taldb::toSqlValue(*amount) << taldb::toSqlValue(*reamount);
    // A failed insert returns false without setting badValue. bitreadClick relies on this to tell
    // a write failure from a bad value.
    return sql_.quiet().execute(insertStatement(), values);
}

void DeclareUploadWindow::bitreadClick()
{
    // The button stays off and reading_ stays set for the whole read-out. So neither a second read
    // nor closing the window can start while the device and the transaction are in use.
    bitread_->setEnabled(false);
    panels_[0]->setText(QStringLiteral(" "));
    reading_ = true;
    ReadoutSummary summary;
    bool badValue = false;
    const QString from = dateText(dt_start_->date());
    const QString to = dateText(dt_end_->date());
    // One transaction for the read-out: the old rows go and the rows read come in together. A read-out that the
    // device refused, broke off or that was cancelled keeps what it read; only a failed write undoes it all.
    const bool stored = RunTransaction(sql_.database(), [&] {
        // Only this counter's earlier read-out goes: the counters sharing the database keep theirs.
        const QString machineNo = machineNumber();
        // If the delete fails, the block returns false before the device is touched, and summary
        // keeps its default end.
        if (!sql_.quiet().execute(QStringLiteral("delete from tb_declare where machineno = ?"), {machineNo}))
            return false;
        progress_->begin(expectedRecords());
        summary = RunUploadReadout(
            services_.device, set_, from, to, [&](int i) { return storeRecord(i, machineNo, badValue); }, progress_);
        progress_->end();
        // This result decides commit or rollback. A record that failed only because of a bad value
        // still returns true, so the rows read before it are kept; a failed insert returns false
        // and undoes the delete as well.
        return summary.end != ReadoutEnd::RecordFailed || badValue;
    });
    reading_ = false;
    bitread_->setEnabled(true);
    // A rollback and any RecordFailed end both show kFailed, so the operator sees the same message
    // for a bad value and a failed write.
    if (!stored || summary.end == ReadoutEnd::RecordFailed) {
        services_.prompt.error(this, kFailed);
    } else if (summary.end == ReadoutEnd::Refused) {
        // Refused and Interrupted show the device's reply, read at kMessageBytes and trimmed.
        // Interrupted and Cancelled also give the number of records read.
        services_.prompt.information(this, summary.reply.text(kMessageBytes).trimmed());
    } else if (summary.end == ReadoutEnd::Interrupted) {
        services_.prompt.information(this, QStringLiteral("读取中断：%1，已读取 %2 条")
                                               .arg(summary.reply.text(kMessageBytes).trimmed())
                                               .arg(summary.records));
    } else if (summary.end == ReadoutEnd::Cancelled) {
        services_.prompt.information(this, QStringLiteral("已读取 %1 条，已取消").arg(summary.records));
    }
    // Summary and grid are refreshed after every outcome. After a rollback they show the rows this
    // counter had before the read-out.
    if (daily())
        showSummary();
    showRows();
}

void DeclareUploadWindow::showSummary()
{
    // All three queries are limited to this counter's rows. If any fails or yields no row, the
    // panels keep their text: panel 0 blank after bitreadClick, panel 1 the earlier totals.
    const Sql quiet = sql_.quiet();
    const QVariantList own{machineNumber()};
    auto counts = quiet.select(QStringLiteral("select count(*), sum(normalbill), sum(reback), sum(invalid) from "
                                              "tb_declare where machineno = ?"),
                               own);
    // The amount sums go through selectSum<2>, whose value is a two-decimal amount that toQString
    // can print.
    const auto amount =
        taldb::selectSum<2>(sql_.database(), u"tb_declare", u"amount",
                            QStringLiteral("select sum(amount) from tb_declare where machineno = ?"), own);
    const auto reamount =
        taldb::selectSum<2>(sql_.database(), u"tb_declare", u"reamount",
                            QStringLiteral("select sum(reamount) from tb_declare where machineno = ?"), own);
    if (!counts || !counts->next() || !amount.value || !reamount.value)
        return;
    // Counts are printed as whole numbers; a null sum over no rows prints as 0.
    const auto number = [&](int column) { return QString::number(counts->value(column).toLongLong()); };
    panels_[0]->setText(QStringLiteral("日累计条数：") + number(0));
    panels_[1]->setText(
        QStringLiteral("正常票金额：￥%1 退票金额:￥%2 正常票张数：%3 退票张数:%4 废票张数:%5")
            .arg(taldb::toQString(*amount.value), taldb::toQString(*reamount.value), number(1), number(2), number(3)));
}

void DeclareUploadWindow::showRows()
{
    // The tax-item list shows the previously clicked row, so it is cleared before the grid
    // reloads.
    items_->clearRows();
    grid_->setStatement(gridStatement(daily()), {machineNumber()});
    // The tax-item columns stay out of sight: a click lists them below the grid.
    const int shown = static_cast<int>(grid_->columns().size());
    for (int c = 0; c < grid_->columnCount(); ++c)
        DBGrid1_->setColumnHidden(c, c >= shown);
}

// The name of the tax item with this number; empty when there is none.
QString DeclareUploadWindow::taxItemName(int taxItemNo) const
{
    // The name is looked up among the tax items keyed by machineKey(session_) and the slot number.
    // An unknown number or a failed query gives an empty name.
    auto rows = sql_.select(QStringLiteral("select taxitem_name from tb_slxx where machineno = ? and slbh = ?"),
                            {machineKey(session_), taxItemNo});
    return rows && rows->next() ? rows->value(0).toString() : QString();
}

void DeclareUploadWindow::DBGrid1CellClick(const QModelIndex& index)
{
    // An invalid index or an empty grid leaves the item list as it is.
    if (!index.isValid() || grid_->rowCount() == 0)
        return;
    items_->clearRows();
    // GridTools may have sorted or filtered the view, so the view row is mapped back to the model
    // row before the record is read.
    const QSqlRecord row = grid_->record(gridTools_->sourceRow(index.row()));
    for (int k = 1; k <= kSlots; ++k) {
        const int code = row.value(QStringLiteral("taxitemcode%1").arg(k)).toInt();
        // Slots that storeRecord filled with code 0 are not listed; a null code column also reads
        // as 0.
        if (code <= 0)
            continue;
        // A stored amount is turned back into its text form; one that cannot be converted is shown
        // empty.
        const auto money = [&](const QString& column) {
            return taldb::textFromSqlValue(row.value(column), u"tb_declare", column).value_or(QString());
        };
        items_->appendReadout({{QStringLiteral("code"), QString::number(code)},
                               {QStringLiteral("name"), taxItemName(code)},
                               {QStringLiteral("amount"), money(QStringLiteral("amount%1").arg(k))},
                               {QStringLiteral("reamount"), money(QStringLiteral("reamount%1").arg(k))}});
    }
}

} // namespace talvane
