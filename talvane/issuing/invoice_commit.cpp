// SPDX-License-Identifier: MIT
#include "invoice_commit.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/device_values.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/shared_routines.h"
#include "core/transaction.h"
#include "decimal.h"
#include "decimal_sql.h"
#include "invoice_printer.h"
#include "invoice_record.h"
#include "return_check.h"
#include "schema.h"

#include <QSqlQuery>
#include <cstdlib>
#include <optional>

namespace talvane {

namespace {

constexpr qsizetype kRefusalMessageBytes = 30;

// Read again just before staging: the device must still stand on the code and number the form shows, both of
// their proper form, or nothing is staged and the form fetches the number again.
bool DeviceStillOnFormInvoice(DeviceFacade& device, const InvoiceDraft& draft)
{
    if (!IsInvoiceNumber(draft.invoiceNo.trimmed()) || !IsInvoiceCode(draft.invoiceCode.trimmed()))
        return false;
    const CurrentInvoiceResult current = device.readCurrentInvoice();
    if (!current.is(CurrentInvoiceOutcome::Ready) || current.invoiceNo != draft.invoiceNo.trimmed())
        return false;
    const InvoiceCodeResult roll = device.readInvoiceCode();
    return !roll.failed() && roll.invoiceCode == draft.invoiceCode.trimmed();
}
constexpr int kOpenTimeChars = 16;

// A null QString would bind as NULL; the rows keep empty texts as texts.
QVariant text(const QString& value) { return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value); }
QString orZero(const QString& value) { return value.isEmpty() ? QStringLiteral("0") : value; }

// Prices and amounts as the form holds them, to four decimals and then to the fen the columns keep. An empty
// field is 0; a text that is no amount is none.
std::optional<taldb::Money> money(const QString& field)
{
    const QString trimmed = field.trimmed();
    if (trimmed.isEmpty())
        return taldb::Money{};
    const auto held = taldb::Currency4::parse(trimmed.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    if (!held)
        return std::nullopt;
    return held->rescaled<2>(taldb::Rounding::HalfUp);
}

std::optional<taldb::Quantity> quantity(const QString& field)
{
    const QString trimmed = field.trimmed();
    if (trimmed.isEmpty())
        return taldb::Quantity{};
    return taldb::Quantity::parse(trimmed.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
}

template <int S> std::optional<taldb::Decimal<S>> negatedIf(bool negate, std::optional<taldb::Decimal<S>> value)
{
    if (!value || !negate)
        return value;
    return value->negated();
}

struct LineValues {
    taldb::Money price;
    taldb::Money amount;
    taldb::Quantity shopQuantity;
    taldb::Money shopPrice;
    taldb::Money shopAmount;
};

std::optional<LineValues> lineValues(const InvoiceLineTexts& line, bool returnInvoice)
{
    const auto price = money(line.price);
    const auto amount = money(line.amount);
    const auto shopQuantity = negatedIf(returnInvoice, quantity(line.quantity));
    const auto shopPrice = negatedIf(returnInvoice, price);
    const auto shopAmount = negatedIf(returnInvoice, amount);
    if (!price || !amount || !shopQuantity || !shopPrice || !shopAmount)
        return std::nullopt;
    return LineValues{*price, *amount, *shopQuantity, *shopPrice, *shopAmount};
}

// Once the device has sealed an invoice, its staged copy, on the disk since before the device call, covers a
// power cut: SQLite's write-ahead log loses only its last commits, and losing the permanent rows and the emptied
// staging brings back the staged invoice, which the next recovery finds on the device, stores and prints. So those
// two commits do not each wait for the disk; the next commit at the connection's usual FULL setting syncs them
// with itself. Every other write of the program waits for the disk as before. Only the log makes NORMAL safe: in a
// rollback-journal mode (the log could not be set up, say on a file system without shared memory) a power cut
// during a commit at NORMAL can corrupt the database, so there every commit waits for the disk.
class SyncDeferred {
  public:
    explicit SyncDeferred(QSqlDatabase db) : db_(std::move(db)), sqlite_(writeAheadLog(db_))
    {
        if (sqlite_)
            QSqlQuery(db_).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    ~SyncDeferred()
    {
        if (sqlite_)
            QSqlQuery(db_).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    SyncDeferred(const SyncDeferred&) = delete;
    SyncDeferred& operator=(const SyncDeferred&) = delete;

  private:
    static bool writeAheadLog(const QSqlDatabase& db)
    {
        if (db.driverName() != QLatin1String("QSQLITE"))
            return false;
        QSqlQuery mode(db);
        return mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next() &&
               mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    }

    QSqlDatabase db_;
    bool sqlite_;
};

constexpr int kVoidKind = 3;

const QString kBillColumns = QStringLiteral("invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, "
                                            "reserve, guestname, itemcount, invcode, watercode");
const QString kLineColumns =
    QStringLiteral("invno, shopno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname, invcode");

} // namespace

InvoiceCommit::InvoiceCommit(AppServices& services, Session& session, QWidget* parent)
    : services_(services), session_(session), parent_(parent), sql_(services.data.database(), services.prompt, parent)
{
}

// The rows of one invoice into the permanent tables or the staging tables. The staged header keeps the
// returned invoice's code in its otherwise unused `reserve` column, so that a recovery can mark that invoice
// as returned; the permanent header keeps one blank there. Marking the returned invoice belongs to the same
// transaction as the rows, so a return that is not stored leaves the returned invoice as it was.
bool InvoiceCommit::writeRows(const Sql& sql, const InvoiceDraft& draft, bool staging, bool markReturned,
                              const std::function<bool()>& alsoInTransaction)
{
    const QString suffix = staging ? QStringLiteral("temp") : session_.training() ? QStringLiteral("train") : QString();
    const auto total = money(draft.total);
    if (!total)
        return false;
    std::vector<LineValues> values;
    for (const InvoiceLineTexts& line : draft.lines) {
        const auto v = lineValues(line, draft.returnInvoice);
        if (!v)
            return false;
        values.push_back(*v);
    }
    const QString blank = QStringLiteral(" ");
    const QString reserve = staging && draft.returnInvoice ? draft.returnedCode : blank;
    const QVariantList bill{text(draft.invoiceNo),
                            taldb::toSqlValue(*total),
                            text(draft.capitals),
                            text(draft.issueTime.left(kOpenTimeChars)),
                            text(draft.operatorName),
                            draft.paymode.isEmpty() ? QStringLiteral("现金") : draft.paymode,
                            draft.returnInvoice ? 2 : 1,
                            draft.returnInvoice ? text(draft.returnedNo.trimmed()) : QVariant(blank),
                            text(reserve),
                            text(draft.payer),
                            static_cast<int>(draft.lines.size()),
                            text(draft.invoiceCode),
                            text(draft.waterCode.trimmed())};
    // Every row carries the counter's machine number, so that the counters sharing the database each settle
    // their own staged invoice only, and lines their number within the invoice: the keys refuse a second copy.
    const QString machineColumn = QStringLiteral(", machineno");
    const QString machineMark = QStringLiteral(",?");
    QVariantList billRow = bill;
    billRow << machine();
    int lineNo = 0;
    const auto withMachine = [&](QVariantList row) {
        row << machine() << lineNo;
        return row;
    };
    const QString lineValuesSql =
        QStringLiteral(" (%1%2, lineno) values(?,?,?,?,?,?,?,?,?%3,?)").arg(kLineColumns, machineColumn, machineMark);
    return RunTransaction(sql.database(), [&] {
        if (markReturned &&
            !sql.execute(QStringLiteral("update tb_bill set status=4 where invno=? and invcode=? and machineno=?"),
                         {text(draft.returnedNo.trimmed()), text(draft.returnedCode), machine()}))
            return false;
        if (!sql.execute(QStringLiteral("insert into tb_bill%1 (%2%3) values(?,?,?,?,?,?,?,?,?,?,?,?,?%4)")
                             .arg(suffix, kBillColumns, machineColumn, machineMark),
                         billRow))
            return false;
        for (std::size_t i = 0; i < draft.lines.size(); ++i) {
            const InvoiceLineTexts& line = draft.lines[i];
            const LineValues& v = values[i];
            lineNo = static_cast<int>(i) + 1;
            const QString productNo = i < draft.productNos.size() && !draft.productNos[i].isEmpty()
                                          ? draft.productNos[i]
                                          : QStringLiteral("1");
            if (!sql.execute(QStringLiteral("insert into tb_bill_item") + suffix + lineValuesSql,
                             withMachine({text(draft.invoiceNo), productNo, orZero(line.quantity), orZero(line.unit),
                                          taldb::toSqlValue(v.price), taldb::toSqlValue(v.amount), text(line.taxItem),
                                          text(line.name), text(draft.invoiceCode)})) ||
                !sql.execute(
                    QStringLiteral("insert into tb_bill_shop") + suffix + lineValuesSql,
                    withMachine({text(draft.invoiceNo), productNo, taldb::toSqlValue(v.shopQuantity), orZero(line.unit),
                                 taldb::toSqlValue(v.shopPrice), taldb::toSqlValue(v.shopAmount), text(line.taxItem),
                                 text(line.name), text(draft.invoiceCode)})))
                return false;
        }
        return !alsoInTransaction || alsoInTransaction();
    });
}

bool InvoiceCommit::stage(const InvoiceDraft& draft)
{
    return stagingKeyed() && writeRows(sql_.quiet(), draft, true, false);
}

bool InvoiceCommit::store(const InvoiceDraft& draft) { return writeRows(sql_, draft, false, draft.returnInvoice); }

// The permanent rows and the emptied staging commit together: were they two commits, a failure of the second would
// leave a printed invoice staged, and the next recovery would find it stored and print it a second time.
bool InvoiceCommit::storeAndEmptyStaging(const InvoiceDraft& draft)
{
    return writeRows(sql_, draft, false, draft.returnInvoice, [this] {
        reached(CommitStep::Stored);
        return deleteOwnStaging();
    });
}

bool InvoiceCommit::stageVoid(const QVariantList& row)
{
    if (!machineKnown() || !stagingKeyed())
        return false;
    QVariantList staged = row;
    staged << machine();
    return RunTransaction(sql_.database(), [&] {
        return sql_.execute(
            QStringLiteral("insert into tb_billtemp (%1, machineno) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                .arg(kBillColumns),
            staged);
    });
}

bool InvoiceCommit::storeVoid(const QVariantList& row)
{
    return RunTransaction(sql_.database(), [&] {
        return sql_.execute(QStringLiteral("insert into tb_bill (%1, machineno) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                                .arg(kBillColumns),
                            QVariantList(row) << machine()) &&
               deleteOwnStaging();
    });
}

QVariant InvoiceCommit::machine() const { return text(session_.machineNo()); }

// Deletes this counter's staged rows, inside the caller's transaction.
bool InvoiceCommit::deleteOwnStaging()
{
    for (const QString& table : taldb::stagingTableNames()) {
        if (!sql_.execute(QStringLiteral("delete from %1 where machineno=?").arg(table), {machine()}))
            return false;
    }
    return true;
}

bool InvoiceCommit::emptyStaging()
{
    return RunTransaction(sql_.database(), [&] { return deleteOwnStaging(); });
}

// Once per commit object: a database made before the staging was keyed by machine number gets its column here,
// and what an older program staged becomes this counter's.
bool InvoiceCommit::stagingKeyed()
{
    if (stagingKeyed_)
        return true;
    QSqlDatabase db = sql_.database();
    if (taldb::keyStagingByMachine(db, session_.machineNo())) {
        services_.prompt.error(parent_, QStringLiteral("数据库连接错误"));
        return false;
    }
    stagingKeyed_ = true;
    return true;
}

// Staged rows belong to the counter whose machine number they carry. Without a number (no device connected, or
// one that did not tell it) a staged invoice would belong to no counter and no later run would settle it.
bool InvoiceCommit::machineKnown()
{
    if (!session_.machineNo().trimmed().isEmpty())
        return true;
    services_.prompt.warning(parent_, QStringLiteral("未读到税控器的机器编号，不能开票或废票。请先连接税控器。"));
    return false;
}

RecoveryOutcome InvoiceCommit::recover(const QString& /*formInvoiceNo*/) { return recover(); }

RecoveryOutcome InvoiceCommit::recover()
{
    if (!machineKnown() || !stagingKeyed())
        return RecoveryOutcome::Failed;
    auto staged = sql_.select(QStringLiteral("select invno, invcode, status, ordinvno, reserve, watercode, netprice, "
                                             "opentime from tb_billtemp where machineno=?"),
                              {machine()});
    if (!staged)
        return RecoveryOutcome::Failed;
    if (!staged->next())
        return RecoveryOutcome::Nothing;
    const QString invno = staged->value(0).toString().trimmed();
    const QString invcode = staged->value(1).toString().trimmed();
    // The device's kind of record: 1 an invoice, 2 a return, 3 a void.
    const int kind = staged->value(2).toInt();
    const bool returnInvoice = kind == 2;
    const bool voided = kind == kVoidKind;
    const QString returnedNo = staged->value(3).toString().trimmed();
    const QString returnedCode = staged->value(4).toString().trimmed();
    const QString waterCode = staged->value(5).toString().trimmed();
    const auto netprice = taldb::decimalFromSql<2>(staged->value(6), u"tb_billtemp", u"netprice");
    const QString openTime = staged->value(7).toString();
    staged.reset();

    // A void has no lines: its own row tells whether it was stored.
    const auto storedRows =
        voided ? sql_.scalar(QStringLiteral("select count(*) from tb_bill where invno=? and invcode=? and status=?"),
                             {text(invno), text(invcode), kVoidKind})
               : sql_.scalar(QStringLiteral("select count(*) from tb_bill_item where invno=? and invcode=?"),
                             {text(invno), text(invcode)});
    if (!storedRows)
        return RecoveryOutcome::Failed;
    if (storedRows->toInt() > 0) {
        // The earlier run stopped between the permanent write and emptying the staging, before its print job.
        if (!emptyStaging())
            return RecoveryOutcome::Failed;
        if (!voided)
            deliverRecovered(invno, invcode, true);
        return RecoveryOutcome::AlreadyStored;
    }

    // The device's current number still being the staged one means the device never sealed it.
    DeviceFacade& device = services_.device;
    const CurrentInvoiceResult current = device.readCurrentInvoice();
    if (current.failed())
        return unresolved(invno, current.reply.text(kRefusalMessageBytes));
    if (current.is(CurrentInvoiceOutcome::Ready) && current.invoiceNo.trimmed() == invno) {
        const InvoiceCodeResult roll = device.readInvoiceCode();
        if (roll.failed())
            return unresolved(invno, roll.reply.text(kRefusalMessageBytes));
        if (roll.invoiceCode.trimmed() == invcode)
            return emptyStaging() ? RecoveryOutcome::Discarded : RecoveryOutcome::Failed;
    }
    // The tax-control code reaches the staged copy only from a sealing answer whose permanent write failed; that
    // run printed the invoice.
    if (!waterCode.isEmpty()) {
        const RecoveryOutcome outcome = storeStaged(returnInvoice, returnedNo, returnedCode);
        if (outcome == RecoveryOutcome::Stored)
            deliverRecovered(invno, invcode, false);
        return outcome;
    }

    // Sealed or not: the device's record of that number tells, and holds the code the staged copy lacks.
    const InvoiceDataResult readout = device.readInvoicesByNumber(invno, invno);
    if (readout.failed())
        return unresolved(invno, readout.reply.text(kRefusalMessageBytes));
    bool unmatchedSealing = false; // a record of this number and kind, new to the database, that differs in amount
    for (const InvoiceDataRecord& record : readout.records) {
        if (record.invoiceNo.trimmed() != invno || record.kind != kind)
            continue;
        // Numbers repeat across rolls: a record whose code is stored already is another roll's invoice.
        const QString code = record.waterCode.trimmed();
        if (!(voided && code.isEmpty()) && !IsWaterCode(code))
            return unresolved(invno, QStringLiteral("税控器应答格式错误"));
        const auto amount = taldb::Money::parse(record.amount.trimmed().toStdString());
        if (!amount || !netprice || std::abs(amount->minorUnits()) != std::abs(netprice->minorUnits())) {
            const auto stored =
                sql_.scalar(QStringLiteral("select count(*) from tb_bill where watercode=?"), {text(code)});
            if (!stored)
                return RecoveryOutcome::Failed;
            unmatchedSealing = unmatchedSealing || stored->toInt() == 0;
            continue;
        }
        const auto known = sql_.scalar(QStringLiteral("select count(*) from tb_bill where watercode=?"), {text(code)});
        if (!known)
            return RecoveryOutcome::Failed;
        if (!code.isEmpty() && known->toInt() > 0)
            continue;
        // The device keeps the date of issue; the staged time of day stands unless the date moved meanwhile.
        const QString date = record.issueDate.trimmed();
        const QString issued = date.isEmpty() || openTime.left(10) == date ? openTime : date + QStringLiteral(" 00:00");
        if (!sql_.execute(QStringLiteral("update tb_billtemp set watercode=?, opentime=? where machineno=?"),
                          {text(record.waterCode.trimmed()), text(issued), machine()}))
            return RecoveryOutcome::Failed;
        // The sealing answer never reached the earlier run (a cut line, a stop): the invoice was never printed.
        const RecoveryOutcome outcome = storeStaged(returnInvoice, returnedNo, returnedCode);
        if (outcome == RecoveryOutcome::Stored && voided)
            services_.prompt.information(parent_,
                                         QStringLiteral("发票（号码%1）税控器已作废，但未保存，现已保存。").arg(invno));
        else if (outcome == RecoveryOutcome::Stored)
            deliverRecovered(invno, invcode, true);
        return outcome;
    }
    // The device sealed an invoice of this number that no stored one accounts for, but not for the staged amount:
    // it may be this one, sent wrong. It stays staged until someone who can look at the device settles it.
    if (unmatchedSealing)
        return unresolved(invno, QStringLiteral("税控器上该号码发票的金额与暂存的不符"));
    // The device answered and holds no such invoice: it never sealed the staged one.
    return emptyStaging() ? RecoveryOutcome::Discarded : RecoveryOutcome::Failed;
}

RecoveryOutcome InvoiceCommit::storeStaged(bool returnInvoice, const QString& returnedNo, const QString& returnedCode)
{
    const bool stored = RunTransaction(sql_.database(), [&] {
        return sql_.execute(QStringLiteral("insert into tb_bill (%1, machineno) select invno, netprice, capprice, "
                                           "opentime, oprator, paymode, status, ordinvno, ' ', guestname, itemcount, "
                                           "invcode, watercode, machineno from tb_billtemp where machineno=?")
                                .arg(kBillColumns),
                            {machine()}) &&
               sql_.execute(QStringLiteral("insert into tb_bill_item (%1, machineno, lineno) select %1, machineno, "
                                           "coalesce(lineno, 0) from tb_bill_itemtemp where machineno=?")
                                .arg(kLineColumns),
                            {machine()}) &&
               sql_.execute(QStringLiteral("insert into tb_bill_shop (%1, machineno, lineno) select %1, machineno, "
                                           "coalesce(lineno, 0) from tb_bill_shoptemp where machineno=?")
                                .arg(kLineColumns),
                            {machine()}) &&
               (!returnInvoice ||
                sql_.execute(QStringLiteral("update tb_bill set status=4 where invno=? and invcode=? and machineno=?"),
                             {text(returnedNo), text(returnedCode), machine()})) &&
               deleteOwnStaging();
    });
    return stored ? RecoveryOutcome::Stored : RecoveryOutcome::Failed;
}

// The operator learns which sealed invoice an earlier run left behind, and the customer gets its paper.
void InvoiceCommit::deliverRecovered(const QString& invoiceNo, const QString& invoiceCode, bool printIt)
{
    if (!printIt) {
        services_.prompt.information(
            parent_, QStringLiteral("上一张发票（号码%1）税控器已开具，已打印但未保存，现已保存。").arg(invoiceNo));
        return;
    }
    services_.prompt.information(parent_, QStringLiteral("上一张发票（号码%1）税控器已开具，但未保存。现已保存，"
                                                         "请装入纸质发票打印这张发票，交给顾客。")
                                              .arg(invoiceNo));
    if (const auto invoice = storedInvoice(invoiceNo, invoiceCode))
        PrintInvoice(services_, session_, parent_, InvoiceForm::Normal, *invoice);
}

// A stored invoice as the issuing form would print it; the payee box of that form shows the seller's name, the
// machine number box the connected device's.
std::optional<PrintedInvoice> InvoiceCommit::storedInvoice(const QString& invoiceNo, const QString& invoiceCode)
{
    auto bill = sql_.select(QStringLiteral("select netprice, capprice, opentime, oprator, status, guestname, "
                                           "watercode from tb_bill where invno=? and invcode=?"),
                            {text(invoiceNo), text(invoiceCode)});
    if (!bill || !bill->next())
        return std::nullopt;
    PrintedInvoice invoice;
    invoice.invoiceNo = invoiceNo;
    const auto sum = taldb::decimalFromSql<2>(bill->value(0), u"tb_bill", u"netprice");
    invoice.sum = sum ? QString::fromStdString(sum->toString()) : QString();
    invoice.capitals = bill->value(1).toString();
    invoice.issueTime = bill->value(2).toString();
    invoice.operatorName = bill->value(3).toString();
    invoice.returnInvoice = bill->value(4).toInt() == 2;
    invoice.payer = bill->value(5).toString();
    invoice.waterCode = bill->value(6).toString();
    bill.reset();
    invoice.machineNo = session_.machineNo();
    invoice.sellerName = ReadSeller(services_, session_, parent_).name;

    auto lines = sql_.select(QStringLiteral("select shopname, shopnum, shopunint, shopprice, shopamount from "
                                            "tb_bill_item where invno=? and invcode=?"),
                             {text(invoiceNo), text(invoiceCode)});
    if (!lines)
        return std::nullopt;
    const auto moneyText = [](const QVariant& value, QStringView column) {
        const auto amount = taldb::decimalFromSql<2>(value, u"tb_bill_item", column);
        return amount ? QString::fromStdString(amount->toString()) : QString();
    };
    while (lines->next()) {
        PrintedItem item{lines->value(0).toString(), lines->value(1).toString(), lines->value(2).toString(),
                         moneyText(lines->value(3), u"shopprice"), moneyText(lines->value(4), u"shopamount")};
        // As at the issue: a line without a quantity prints its name and amount only.
        const QString q = item.quantity.trimmed();
        if (q.isEmpty() || q == QLatin1String("0")) {
            item.quantity.clear();
            item.unit.clear();
            item.price.clear();
        }
        invoice.items.push_back(item);
    }
    return invoice;
}

RecoveryOutcome InvoiceCommit::unresolved(const QString& invoiceNo, const QString& deviceMessage)
{
    QString message = QStringLiteral("无法向税控器确认上一张发票（号码%1）是否已开具").arg(invoiceNo);
    if (!deviceMessage.isEmpty())
        message += QStringLiteral("：") + deviceMessage;
    message += QStringLiteral("。\n该发票已保留，确认之前不能开新票。请检查税控器连接后再按\"开票\"。");
    services_.prompt.warning(parent_, message);
    return RecoveryOutcome::Unresolved;
}

void InvoiceCommit::reached(CommitStep step) const
{
    if (afterStep)
        afterStep(step);
}

CommitOutcome InvoiceCommit::commit(InvoiceDraft& draft)
{
    std::vector<RecordLine> recordLines;
    for (const InvoiceLineTexts& line : draft.lines)
        recordLines.push_back({line.name, line.quantity, line.taxItem, line.amount, line.price});
    const QString returnedNo = draft.returnInvoice                   ? draft.returnedNo
                               : draft.form == InvoiceForm::Itemized ? QString()
                                                                     : QStringLiteral("000");
    const QByteArray record = BuildInvoiceRecord(returnedNo, draft.payer, recordLines);

    DeviceFacade& device = services_.device;
    if (const DeviceTimeResult time = device.readDeviceTime(); !time.failed())
        draft.issueTime = time.time;
    // The staged copy carries a tax-control code only once the device has sealed the invoice: the recovery reads
    // a code there as proof of sealing. Without a staged copy nothing may be issued, since a stop after the
    // device call would lose the invoice.
    // The number is confirmed before staging, so that a changed number leaves nothing staged and the staged
    // copy is followed directly by the device call.
    if (!machineKnown() || !stagingKeyed())
        return CommitOutcome::StageFailed;
    if (!ReturnReversesChosenInvoice(device, services_.prompt, sql_, session_.machineNo(), draft, parent_))
        return CommitOutcome::Refused;
    if (device.checkCurrentInvoice(draft.invoiceNo).failed() || !DeviceStillOnFormInvoice(device, draft))
        return CommitOutcome::NumberChanged;
    draft.waterCode.clear();
    if (!writeRows(sql_, draft, true, false))
        return CommitOutcome::StageFailed;
    reached(CommitStep::Staged);
    const IssuedInvoiceResult issued = device.issueInvoice(record, draft.returnInvoice);
    if (issued.failed()) {
        // A line cut in the answer lands here although the device sealed the invoice; the staged copy stays and
        // the next recovery asks the device.
        services_.prompt.information(parent_, issued.reply.text(kRefusalMessageBytes));
        return CommitOutcome::Refused;
    }
    reached(CommitStep::DeviceCalled);
    draft.payee = issued.issued.userName.trimmed();
    draft.machineNo = issued.issued.machineNo.trimmed().mid(4, 12);
    draft.taxNumber = issued.issued.userCode.trimmed().left(20);
    draft.waterCode = issued.issued.waterCode;
    if (showDraft)
        showDraft(draft);
    bool stored = false;
    {
        const SyncDeferred deferred(sql_.database());
        stored = storeAndEmptyStaging(draft);
        if (!stored) {
            // The staged copy gets the tax-control code, so that the recovery stores it without asking the device.
            sql_.quiet().execute(
                QStringLiteral("update tb_billtemp set watercode=? where invno=? and invcode=? and machineno=?"),
                {text(draft.waterCode.trimmed()), text(draft.invoiceNo), text(draft.invoiceCode), machine()});
        }
        if (stored)
            reached(CommitStep::StagingEmptied);
    }
    if (beforePrint)
        beforePrint(stored);
    print(draft);
    reached(CommitStep::Printed);
    return stored ? CommitOutcome::Stored : CommitOutcome::StoreFailed;
}

void InvoiceCommit::trainingCommit(InvoiceDraft& draft)
{
    const QString star = QStringLiteral("*");
    draft.payee = PadRight(draft.payee, star, 16);
    draft.waterCode = PadRight(draft.waterCode, star, 19);
    draft.taxNumber = PadRight(draft.taxNumber, star, 10);
    if (showDraft)
        showDraft(draft);
    if (store(draft))
        services_.prompt.information(parent_, QStringLiteral("数据保存成功!"));
    print(draft);
    session_.setTrainingCounter(session_.trainingCounter() + 1);
}

void InvoiceCommit::print(InvoiceDraft& draft)
{
    PrintedInvoice invoice;
    for (InvoiceLineTexts& line : draft.lines) {
        const QString q = line.quantity.trimmed();
        if (draft.form == InvoiceForm::Normal && (q.isEmpty() || q == QLatin1String("0"))) {
            line.quantity.clear();
            line.unit.clear();
            line.price.clear();
        }
        invoice.items.push_back({line.name, line.quantity, line.unit, line.price, line.amount});
    }
    if (showDraft)
        showDraft(draft);
    invoice.payer = draft.payer;
    invoice.issueTime = draft.issueTime;
    invoice.waterCode = draft.waterCode;
    invoice.machineNo = draft.machineNo;
    invoice.invoiceNo = draft.invoiceNo;
    invoice.capitals = draft.capitals;
    invoice.sum = draft.total;
    invoice.operatorName = draft.operatorName;
    invoice.sellerName = draft.payee;
    invoice.returnInvoice = draft.returnInvoice;
    PrintInvoice(services_, session_, parent_, draft.form, invoice);
}

} // namespace talvane
