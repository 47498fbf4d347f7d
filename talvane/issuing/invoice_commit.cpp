// SPDX-License-Identifier: MIT
#include "invoice_commit.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/device_values.h"
#include "core/gbk.h"
#include "core/prompt_service.h"
#include "core/session.h"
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
bool DeviceStillOnFormInvoice(DeviceFacade& device, const Invoice& invoice)
{
    if (!IsInvoiceNumber(invoice.number.trimmed()) || !IsInvoiceCode(invoice.code.trimmed()))
        return false;
    const CurrentInvoiceResult current = device.readCurrentInvoice();
    if (!current.is(CurrentInvoiceOutcome::Ready) || current.invoiceNo != invoice.number.trimmed())
        return false;
    const InvoiceCodeResult roll = device.readInvoiceCode();
    return !roll.failed() && roll.invoiceCode == invoice.code.trimmed();
}
constexpr int kOpenTimeChars = 16;

// A null QString would bind as NULL; the rows keep empty texts as texts.
QVariant text(const QString& value) { return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value); }
QString orZero(const QString& value) { return value.isEmpty() ? QStringLiteral("0") : value; }

template <int S> taldb::Decimal<S> negatedIf(bool negate, taldb::Decimal<S> value)
{
    // Entered values are never negative, so negating cannot overflow.
    return negate ? taldb::Decimal<S>::fromMinorUnits(-value.minorUnits()) : value;
}

// The line's values as its rows keep them: the price rounded to the fen, the shop row's quantity in millionths,
// and the shop row negated for a return.
struct LineValues {
    taldb::Money price;
    taldb::Money amount;
    taldb::Quantity shopQuantity;
    taldb::Money shopPrice;
    taldb::Money shopAmount;
};

LineValues lineValues(const InvoiceLine& line, bool returnInvoice)
{
    const taldb::Money price = line.price ? line.price->rescaled<2>(taldb::Rounding::HalfUp) : taldb::Money{};
    const taldb::Quantity quantity = line.quantity ? line.quantity->exact() : taldb::Quantity{};
    return {price, line.amount, negatedIf(returnInvoice, quantity), negatedIf(returnInvoice, price),
            negatedIf(returnInvoice, line.amount)};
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
constexpr int kReturnKind = 2;

// Neither the device's record of an invoice nor its permanent rows always tell on which form it was issued (both
// forms send the same command; their capitals differ only for some amounts), yet a recovered invoice must print on
// that form. The staged header says so in its `reserve` column, which otherwise holds a return's returned code; the
// itemized form issues no returns, so the two never meet. A copy staged without the mark prints on the normal form.
const QString kItemizedMark = QStringLiteral("itemized");

QString stagedReserve(const Invoice& invoice)
{
    if (invoice.isReturn())
        return invoice.returnedCode;
    return invoice.form == InvoiceForm::Itemized ? kItemizedMark : QStringLiteral(" ");
}

InvoiceForm stagedForm(int kind, const QString& reserve)
{
    return kind != kReturnKind && reserve.trimmed() == kItemizedMark ? InvoiceForm::Itemized : InvoiceForm::Normal;
}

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
// returned invoice's code (or the itemized form's mark) in its otherwise unused `reserve` column, so that a
// recovery can mark that invoice as returned (or print on the right form); the permanent header keeps one blank
// there. Marking the returned invoice belongs to the same
// transaction as the rows, so a return that is not stored leaves the returned invoice as it was.
bool InvoiceCommit::writeRows(const Sql& sql, const Invoice& invoice, bool staging, bool markReturned,
                              const std::function<bool()>& alsoInTransaction)
{
    const QString suffix = staging ? QStringLiteral("temp") : session_.training() ? QStringLiteral("train") : QString();
    const auto total = invoice.total();
    if (!total)
        return false;
    const bool returnInvoice = invoice.isReturn();
    const QString blank = QStringLiteral(" ");
    const QString reserve = staging ? stagedReserve(invoice) : blank;
    const QVariantList bill{text(invoice.number),
                            taldb::toSqlValue(*total),
                            text(invoice.capitals()),
                            text(invoice.issueTime.left(kOpenTimeChars)),
                            text(invoice.operatorName),
                            invoice.paymode.isEmpty() ? QStringLiteral("现金") : invoice.paymode,
                            returnInvoice ? 2 : 1,
                            returnInvoice ? text(invoice.returnedNo.trimmed()) : QVariant(blank),
                            text(reserve),
                            text(invoice.payer),
                            static_cast<int>(invoice.lines.size()),
                            text(invoice.code),
                            text(invoice.waterCode.trimmed())};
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
                         {text(invoice.returnedNo.trimmed()), text(invoice.returnedCode), machine()}))
            return false;
        if (!sql.execute(QStringLiteral("insert into tb_bill%1 (%2%3) values(?,?,?,?,?,?,?,?,?,?,?,?,?%4)")
                             .arg(suffix, kBillColumns, machineColumn, machineMark),
                         billRow))
            return false;
        for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
            const InvoiceLine& line = invoice.lines[i];
            const LineValues v = lineValues(line, returnInvoice);
            lineNo = static_cast<int>(i) + 1;
            const QString productNo = line.productNo.isEmpty() ? QStringLiteral("1") : line.productNo;
            if (!sql.execute(QStringLiteral("insert into tb_bill_item") + suffix + lineValuesSql,
                             withMachine({text(invoice.number), productNo, orZero(line.quantityText()),
                                          orZero(line.unit), taldb::toSqlValue(v.price), taldb::toSqlValue(v.amount),
                                          text(line.taxItem), text(line.name), text(invoice.code)})) ||
                !sql.execute(
                    QStringLiteral("insert into tb_bill_shop") + suffix + lineValuesSql,
                    withMachine({text(invoice.number), productNo, taldb::toSqlValue(v.shopQuantity), orZero(line.unit),
                                 taldb::toSqlValue(v.shopPrice), taldb::toSqlValue(v.shopAmount), text(line.taxItem),
                                 text(line.name), text(invoice.code)})))
                return false;
        }
        return !alsoInTransaction || alsoInTransaction();
    });
}

bool InvoiceCommit::stage(const Invoice& invoice)
{
    return stagingKeyed() && writeRows(sql_.quiet(), invoice, true, false);
}

bool InvoiceCommit::store(const Invoice& invoice) { return writeRows(sql_, invoice, false, invoice.isReturn()); }

// The permanent rows and the emptied staging commit together: were they two commits, a failure of the second would
// leave a printed invoice staged, and the next recovery would find it stored and print it a second time.
bool InvoiceCommit::storeAndEmptyStaging(const Invoice& invoice)
{
    return writeRows(sql_, invoice, false, invoice.isReturn(), [this] {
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
    const bool returnInvoice = kind == kReturnKind;
    const bool voided = kind == kVoidKind;
    const QString returnedNo = staged->value(3).toString().trimmed();
    const QString reserve = staged->value(4).toString().trimmed();
    const QString returnedCode = returnInvoice ? reserve : QString();
    const InvoiceForm form = stagedForm(kind, reserve);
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
            deliverRecovered(invno, invcode, form, true);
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
            deliverRecovered(invno, invcode, form, false);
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
            deliverRecovered(invno, invcode, form, true);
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
void InvoiceCommit::deliverRecovered(const QString& invoiceNo, const QString& invoiceCode, InvoiceForm form,
                                     bool printIt)
{
    if (!printIt) {
        services_.prompt.information(
            parent_, QStringLiteral("上一张发票（号码%1）税控器已开具，已打印但未保存，现已保存。").arg(invoiceNo));
        return;
    }
    services_.prompt.information(parent_, QStringLiteral("上一张发票（号码%1）税控器已开具，但未保存。现已保存，"
                                                         "请装入纸质发票打印这张发票，交给顾客。")
                                              .arg(invoiceNo));
    if (const auto invoice = storedInvoice(invoiceNo, invoiceCode, form))
        PrintInvoice(services_, session_, parent_, *invoice);
}

// A stored invoice as the form that issued it would print it; the payee box of the normal form shows the seller's
// name, the machine number box the connected device's.
std::optional<Invoice> InvoiceCommit::storedInvoice(const QString& invoiceNo, const QString& invoiceCode,
                                                    InvoiceForm form)
{
    auto bill = sql_.select(QStringLiteral("select opentime, oprator, status, guestname, watercode, paymode from "
                                           "tb_bill where invno=? and invcode=?"),
                            {text(invoiceNo), text(invoiceCode)});
    if (!bill || !bill->next())
        return std::nullopt;
    Invoice invoice;
    invoice.form = form;
    invoice.number = invoiceNo;
    invoice.code = invoiceCode;
    invoice.issueTime = bill->value(0).toString();
    invoice.operatorName = bill->value(1).toString();
    invoice.kind = bill->value(2).toInt() == 2 ? InvoiceKind::Return : InvoiceKind::Normal;
    invoice.payer = bill->value(3).toString();
    invoice.waterCode = bill->value(4).toString();
    invoice.paymode = bill->value(5).toString();
    bill.reset();
    invoice.machineNo = session_.machineNo();
    const Seller seller = ReadSeller(services_, session_, parent_);
    invoice.payee = seller.name;
    invoice.taxNumber = seller.taxNo;

    auto lines = sql_.select(QStringLiteral("select shopname, shopnum, shopunint, shopprice, shopamount, shoptaxno, "
                                            "shopno from tb_bill_item where invno=? and invcode=? order by lineno"),
                             {text(invoiceNo), text(invoiceCode)});
    if (!lines)
        return std::nullopt;
    while (lines->next()) {
        InvoiceLine line;
        line.name = lines->value(0).toString();
        // The item row keeps the quantity as it was entered; "0" stands for none.
        const QString quantity = lines->value(1).toString().trimmed();
        if (quantity != QLatin1String("0"))
            line.quantity = InvoiceQuantity::parse(quantity);
        line.unit = lines->value(2).toString();
        if (const auto price = taldb::decimalFromSql<2>(lines->value(3), u"tb_bill_item", u"shopprice"))
            line.price = price->widened<4>();
        line.amount =
            taldb::decimalFromSql<2>(lines->value(4), u"tb_bill_item", u"shopamount").value_or(taldb::Money{});
        line.taxItem = lines->value(5).toString();
        line.productNo = lines->value(6).toString();
        invoice.lines.push_back(line);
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

CommitResult InvoiceCommit::commit(const Invoice& invoice)
{
    Invoice sealed = invoice;
    std::vector<RecordLine> recordLines;
    for (const InvoiceLine& line : invoice.lines)
        recordLines.push_back({line.name, line.quantityText(), line.taxItem, line.amountText(), line.priceText()});
    const QString returnedNo = invoice.isReturn()                      ? invoice.returnedNo
                               : invoice.form == InvoiceForm::Itemized ? QString()
                                                                       : QStringLiteral("000");
    const QByteArray record = BuildInvoiceRecord(returnedNo, invoice.payer, recordLines);

    DeviceFacade& device = services_.device;
    if (const DeviceTimeResult time = device.readDeviceTime(); !time.failed())
        sealed.issueTime = time.time;
    // The staged copy carries a tax-control code only once the device has sealed the invoice: the recovery reads
    // a code there as proof of sealing. Without a staged copy nothing may be issued, since a stop after the
    // device call would lose the invoice.
    // The number is confirmed before staging, so that a changed number leaves nothing staged and the staged
    // copy is followed directly by the device call.
    if (!machineKnown() || !stagingKeyed())
        return {CommitOutcome::StageFailed, sealed};
    if (!ReturnReversesChosenInvoice(device, services_.prompt, sql_, session_.machineNo(), sealed, parent_))
        return {CommitOutcome::Refused, sealed};
    if (device.checkCurrentInvoice(invoice.number).failed() || !DeviceStillOnFormInvoice(device, invoice))
        return {CommitOutcome::NumberChanged, sealed};
    sealed.waterCode.clear();
    if (!writeRows(sql_, sealed, true, false))
        return {CommitOutcome::StageFailed, sealed};
    reached(CommitStep::Staged);
    const IssuedInvoiceResult issued = device.issueInvoice(record, invoice.isReturn());
    if (issued.failed()) {
        // A line cut in the answer lands here although the device sealed the invoice; the staged copy stays and
        // the next recovery asks the device.
        services_.prompt.information(parent_, issued.reply.text(kRefusalMessageBytes));
        return {CommitOutcome::Refused, sealed};
    }
    reached(CommitStep::DeviceCalled);
    sealed.payee = issued.issued.userName.trimmed();
    sealed.machineNo = issued.issued.machineNo.trimmed().mid(4, 12);
    sealed.taxNumber = issued.issued.userCode.trimmed().left(20);
    sealed.waterCode = issued.issued.waterCode;
    bool stored = false;
    {
        const SyncDeferred deferred(sql_.database());
        stored = storeAndEmptyStaging(sealed);
        if (!stored) {
            // The staged copy gets the tax-control code, so that the recovery stores it without asking the device.
            sql_.quiet().execute(
                QStringLiteral("update tb_billtemp set watercode=? where invno=? and invcode=? and machineno=?"),
                {text(sealed.waterCode.trimmed()), text(sealed.number), text(sealed.code), machine()});
        }
        if (stored)
            reached(CommitStep::StagingEmptied);
    }
    if (stored && !loadPaperNotice.isEmpty())
        services_.prompt.information(parent_, loadPaperNotice);
    print(sealed);
    reached(CommitStep::Printed);
    return {stored ? CommitOutcome::Stored : CommitOutcome::StoreFailed, sealed};
}

Invoice InvoiceCommit::trainingCommit(const Invoice& invoice)
{
    Invoice stored = invoice;
    const QString star = QStringLiteral("*");
    stored.payee = PadRight(stored.payee, star, 16);
    stored.waterCode = PadRight(stored.waterCode, star, 19);
    stored.taxNumber = PadRight(stored.taxNumber, star, 10);
    if (store(stored))
        services_.prompt.information(parent_, QStringLiteral("数据保存成功!"));
    print(stored);
    session_.setTrainingCounter(session_.trainingCounter() + 1);
    return stored;
}

void InvoiceCommit::print(const Invoice& invoice) { PrintInvoice(services_, session_, parent_, invoice); }

} // namespace talvane
