// SPDX-License-Identifier: MIT
// No invoice lost, none doubled: the commit and its recovery under a line cut at a byte of the issuing exchange
// and under a program stopped after each step of the commit, checked against devsim's own list of the invoices
// it sealed. The recovery's decisions are also driven against a scripted device, for the answers devsim does not
// give on demand (a device that cannot answer, a number that repeats across rolls).
//
// The same binary is its own child program: with ISSUING_RECOVERY_CHILD set it issues one invoice and stops the
// process after the step named there. With ISSUING_CUT set ("req:N" or "ans:N") it runs one cut position, which
// is how scripts/issuing-cut-sweep.sh walks every byte.
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/ini_file.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/invoice_commit.h"
#include "layout/fonts.h"
#include "layout/layout_store.h"
#include "masterdata/restore_readback.h"
#include "support/issuing_setup.h"
#include "support/pdf_text.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

const QString kCode = QStringLiteral("11000613200000000001");
constexpr const char* kChildStepVariable = "ISSUING_RECOVERY_CHILD";
constexpr const char* kCutVariable = "ISSUING_CUT";

// A fresh devsim behind VARNOX_COM1, and a folder with a new SQLite database for the counter.
struct FreshSite {
    FreshSite()
    {
        qputenv("VARNOX_COM1", QByteArray::fromStdString(sim.linkPath()));
        database = createSqliteDatabase(dir);
    }

    TempDir simDir;
    DevsimProcess sim{DEVSIM_BINARY, simDir.path(), {"--fresh"}};
    QTemporaryDir dir;
    QString database;
};

// A database, a print folder and services over the real library; the device behind VARNOX_COM1.
struct Counter {
    explicit Counter(const QString& folder) : t(folder), opened(open(folder)) {}

    // "开票" as the form runs it: recovery first, then the commit with the number the form shows; a changed
    // number is fetched again and the operator presses once more.
    CommitOutcome issue(QString formNumber, const QString& payer, const QString& price)
    {
        for (int press = 0; press < 2; ++press) {
            if (!RecoveryAllowsIssuing(commit.recover()))
                return CommitOutcome::Refused;
            Invoice d = draftFor(formNumber, device.readInvoiceCode().invoiceCode, payer, price);
            const CommitOutcome outcome = commit.commit(d).outcome;
            if (outcome != CommitOutcome::NumberChanged)
                return outcome;
            formNumber = device.readCurrentInvoice().invoiceNo;
        }
        return CommitOutcome::NumberChanged;
    }

    // The database, the print folder and the operator; before the commit, which keeps the connection it finds.
    bool open(const QString& folder)
    {
        IniFile(configIniPath(folder))
            .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), issuingPrintFolder(folder));
        t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        if (t.data.open(sqliteConnectionString(QDir(folder).filePath(QStringLiteral("talvane.db")))))
            return false;
        // A default print layout, so that every commit ends in a written print job.
        invlayout::PrintLayout layout;
        layout.SInvoiceName = QStringLiteral("卷式发票");
        layout.NPaperLength = 190;
        layout.NPaperWidtch = 120;
        layout.NPrintLines = 4;
        layout.NPrintDetailHeight = 24;
        return invlayout::setDefaultLayout(t.data.database(), layout).ok();
    }

    TestServices t;
    bool opened;
    VarnoxDevice device;
    AppServices services{t.prompt, t.dialogs, t.control, device, t.data, t.printing, t.reports};
    QWidget parent;
    InvoiceCommit commit{services, t.session, &parent};
};

QStringList rows(Counter& c, const QString& statement)
{
    QStringList out;
    QSqlQuery q(c.t.data.database());
    EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
    while (q.next()) {
        QStringList columns;
        for (int i = 0; q.value(i).isValid(); ++i)
            columns << q.value(i).toString();
        out << columns.join(u'|');
    }
    return out;
}

// The invariants, against the device's own list (devsim's state file, rewritten after every change; the control
// socket's "state" answer outgrows its line limit once the device holds invoices): every sealed invoice is stored
// exactly once with its code, tax-control code and items; nothing else is stored; nothing stays staged. Returns
// how many invoices the device sealed.
int expectDeviceAndDatabaseAgree(const TempDir& simDir, Counter& c)
{
    QFile stateFile(QString::fromStdString(simDir.path() + "/state.json"));
    EXPECT_TRUE(stateFile.open(QIODevice::ReadOnly));
    const QJsonArray invoices = QJsonDocument::fromJson(stateFile.readAll()).object().value("invoices").toArray();
    QStringList sealed;
    for (const QJsonValue& v : invoices) {
        const QJsonObject inv = v.toObject();
        if (inv.value("kind").toInt() == 3)
            continue;
        const QString water = QStringLiteral("%1%2")
                                  .arg(static_cast<qulonglong>(inv.value("waterHigh").toDouble()), 10, 10, QChar('0'))
                                  .arg(static_cast<qulonglong>(inv.value("waterLow").toDouble()), 10, 10, QChar('0'));
        const QString number = QStringLiteral("%1").arg(inv.value("no").toInt(), 8, 10, QChar('0'));
        sealed << QStringList{number, inv.value("code").toString(), water}.join(u'|') + u'|' +
                      QString::number(inv.value("items").toArray().size());
    }
    sealed.sort();
    EXPECT_EQ(rows(c, QStringLiteral("select invno, invcode, watercode, itemcount from tb_bill order by invno")),
              sealed);
    EXPECT_EQ(rows(c, QStringLiteral("select b.invno from tb_bill b where b.itemcount <> (select count(*) from "
                                     "tb_bill_item i where i.invno=b.invno and i.invcode=b.invcode) or b.itemcount <> "
                                     "(select count(*) from tb_bill_shop s where s.invno=b.invno and "
                                     "s.invcode=b.invcode)")),
              QStringList{})
        << "every stored invoice has its items";
    EXPECT_EQ(rows(c, QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});
    // The library's read-out agrees with devsim's list.
    const InvoiceDataResult readout = c.device.readInvoicesByNumber(QStringLiteral("1"), QStringLiteral("99999999"));
    EXPECT_FALSE(readout.failed());
    int nonVoid = 0;
    for (const InvoiceDataRecord& r : readout.records)
        nonVoid += r.kind != 3;
    EXPECT_EQ(nonVoid, sealed.size());
    return static_cast<int>(sealed.size());
}

// --- The line cut at byte N of the issuing exchange ---------------------------------------------------------------

struct CutCase {
    const char* direction; // "req" or "ans"
    int position;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.direction << ':' << c.position; }

// Cuts the line at the position during "开票" of invoice 1, joins it, issues the next invoice and checks. Returns
// whether the cut fired (a position past the end of the exchange does not).
bool runCut(const CutCase& cut)
{
    FreshSite site;
    EXPECT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    Counter c(dir.path());
    EXPECT_TRUE(c.opened);
    EXPECT_TRUE(deviceReadyToIssue(c.device));
    EXPECT_TRUE(adoptMachineNumber(c.device, c.t.session));

    const QString first = c.device.readCurrentInvoice().invoiceNo;
    EXPECT_EQ(first, QStringLiteral("00000001"));
    // The fault is armed once the invoice is staged, right before the device call, so that it falls on the
    // invoice record and its answer.
    const std::string fault = std::string("fault cut") + cut.direction + " once " + std::to_string(cut.position);
    bool armed = false;
    c.commit.afterStep = [&](CommitStep step) {
        if (step == CommitStep::Staged && !armed) {
            armed = true;
            EXPECT_EQ(sim.control(fault).rfind("ok", 0), 0u) << fault;
        }
    };
    Invoice d = draftFor(first, c.device.readInvoiceCode().invoiceCode, QStringLiteral("甲"), QStringLiteral("12.30"));
    const CommitOutcome outcome = c.commit.commit(d).outcome;
    const bool fired = sim.control("line") == "ok cut";
    EXPECT_EQ(sim.control("line up").rfind("ok", 0), 0u);
    if (!fired) { // a position past this exchange would cut the next one
        EXPECT_EQ(sim.control("fault clear").rfind("ok", 0), 0u);
        EXPECT_EQ(outcome, CommitOutcome::Stored);
    }

    // The next "开票", with the number the form still shows after a failure.
    const QString formNumber = outcome == CommitOutcome::Stored ? c.device.readCurrentInvoice().invoiceNo : first;
    EXPECT_EQ(c.issue(formNumber, QStringLiteral("乙"), QStringLiteral("4.50")), CommitOutcome::Stored)
        << c.t.prompt.messages.join(u'\n').toStdString();
    const int sealed = expectDeviceAndDatabaseAgree(simDir, c);
    EXPECT_GE(sealed, 1);
    EXPECT_EQ(rows(c, QStringLiteral("select count(*) from tb_bill where guestname='乙'")), QStringList{"1"});
    return fired;
}

class LineCutDuringIssue : public ::testing::TestWithParam<CutCase> {};

TEST_P(LineCutDuringIssue, EverySealedInvoiceIsStoredOnceAndCompleteAfterTheNextIssue)
{
    EXPECT_TRUE(runCut(GetParam())) << "the position lies inside the exchange";
}

// A few positions per direction (a cut request costs the library's 30-second wait): inside the frame header and
// inside the invoice record; the answer's first byte, its middle, and a whole answer before the cut.
std::string cutName(const ::testing::TestParamInfo<CutCase>& param)
{
    const int p = param.param.position;
    return std::string(param.param.direction) + (p < 0 ? "_whole" : "_" + std::to_string(p));
}

INSTANTIATE_TEST_SUITE_P(Positions, LineCutDuringIssue,
                         ::testing::Values(CutCase{"req", 3}, CutCase{"req", 60}, CutCase{"ans", 0}, CutCase{"ans", 20},
                                           CutCase{"ans", -1}),
                         cutName);

// One position from the environment, for the sweep script; skipped otherwise. Exit status 0 passes; the line
// "CUT NOT FIRED" tells the script that the position lies past the exchange.
TEST(IssuingCutSweep, OnePosition)
{
    const QByteArray spec = qgetenv(kCutVariable);
    if (spec.isEmpty())
        GTEST_SKIP() << "run by scripts/issuing-cut-sweep.sh";
    const QList<QByteArray> parts = spec.split(':');
    ASSERT_EQ(parts.size(), 2);
    const std::string direction = parts[0].toStdString();
    ASSERT_TRUE(direction == "req" || direction == "ans");
    if (!runCut({direction == "req" ? "req" : "ans", parts[1].toInt()}))
        std::printf("CUT NOT FIRED\n");
}

// --- The program stopped after each step of the commit ------------------------------------------------------------

constexpr int kStoppedExit = 42;
constexpr const char* kFolderVariable = "ISSUING_RECOVERY_FOLDER";

constexpr const char* kFormVariable = "ISSUING_RECOVERY_FORM";

// The first run prepares the device, issues invoice 1 on the form ("itemized", or the normal issuing form) and is
// killed after the step.
void stopFirstRunAfter(CommitStep step, const QString& folder, const QString& form = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildStepVariable), QString::number(static_cast<int>(step)));
    env.insert(QString::fromLatin1(kFolderVariable), folder);
    env.insert(QString::fromLatin1(kFormVariable), form);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IssuingRecoveryChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), kStoppedExit) << child.readAll().toStdString();
}

class ProgramStoppedAfterStep : public ::testing::TestWithParam<CommitStep> {};

TEST_P(ProgramStoppedAfterStep, TheNextRunStoresEverySealedInvoiceOnce)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    ASSERT_NO_FATAL_FAILURE(stopFirstRunAfter(GetParam(), dir.path()));

    // The next run: its form shows the device's current number.
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(c.device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
    ASSERT_TRUE(c.device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    EXPECT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("乙"), QStringLiteral("4.50")),
              CommitOutcome::Stored);
    // A sealed invoice that the first run did not store, or stored without printing, is named to the operator and
    // printed; an unsealed one gives its number to the new invoice, which prints under it. (A stop between
    // emptying the staging and printing leaves nothing behind to tell of it.)
    const CommitStep step = GetParam();
    const bool recovered = step == CommitStep::DeviceCalled || step == CommitStep::Stored;
    ASSERT_EQ(c.t.prompt.messages.size(), recovered ? 1 : 0) << c.t.prompt.messages.join(u'\n').toStdString();
    if (recovered) {
        EXPECT_TRUE(c.t.prompt.messages[0].contains(QStringLiteral("00000001")));
    }
    if (step != CommitStep::StagingEmptied) {
        EXPECT_EQ(printedFiles(issuingPrintFolder(dir.path()), QStringLiteral("发票00000001")).size(), 1);
    }
    const bool firstSealed = step != CommitStep::Staged;
    EXPECT_EQ(expectDeviceAndDatabaseAgree(simDir, c), firstSealed ? 2 : 1);
    EXPECT_EQ(rows(c, QStringLiteral("select invno, netprice, length(opentime) from tb_bill where guestname='甲'")),
              firstSealed ? QStringList{"00000001|1230|16"} : QStringList{});
}

std::string stepName(const ::testing::TestParamInfo<CommitStep>& param)
{
    switch (param.param) {
    case CommitStep::Staged:
        return "Staged";
    case CommitStep::DeviceCalled:
        return "DeviceCalled";
    case CommitStep::Stored:
        return "Stored";
    case CommitStep::StagingEmptied:
        return "StagingEmptied";
    case CommitStep::Printed:
        return "Printed";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgramStoppedAfterStep,
                         ::testing::Values(CommitStep::Staged, CommitStep::DeviceCalled, CommitStep::Stored,
                                           CommitStep::StagingEmptied, CommitStep::Printed),
                         stepName);

// An invoice issued on the itemized form and sealed, but not stored when the program stopped: the next start
// stores it and prints it on the itemized form, as its own run would have.
TEST(ProgramStoppedOnTheItemizedForm, TheRecoveredInvoicePrintsOnTheFormItWasIssuedOn)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    ASSERT_NO_FATAL_FAILURE(stopFirstRunAfter(CommitStep::DeviceCalled, dir.path(), QStringLiteral("itemized")));

    // The next start, connected, settles the staged invoice before anything else.
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(c.device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
    ASSERT_TRUE(c.device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    EXPECT_EQ(c.commit.recover(), RecoveryOutcome::Stored);
    const QStringList printed = printedFiles(issuingPrintFolder(dir.path()), QStringLiteral("发票00000001"));
    ASSERT_EQ(printed.size(), 1);
    const QString paper = pdfText(printed.first());
    const auto shown = [](const char* text) {
        return QString::fromUtf8(text).normalized(QString::NormalizationForm_KC); // as pdfText gives it
    };
    // The itemized form's currency sign without brackets, its capitals with every place written, and the unit on
    // the item line, which the normal form leaves out.
    EXPECT_TRUE(paper.contains(shown("￥12.30"))) << paper.toStdString();
    EXPECT_FALSE(paper.contains(shown("(￥)"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(shown("壹拾贰元叁角零分"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(shown("盒"))) << paper.toStdString();
    EXPECT_EQ(rows(c, QStringLiteral("select invno, netprice, capprice from tb_bill")),
              QStringList{"00000001|1230|壹拾贰元叁角零分"});
}

// The staging cannot be emptied once the device has sealed the invoice: the permanent rows go back with it, the
// invoice prints there, and the next recovery stores it without printing it a second time.
TEST(StoreOnce, AStagingThatCannotBeEmptiedKeepsTheInvoiceForTheRecoveryAndPrintsItOnce)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    QSqlQuery q(c.t.data.database());
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger keep_staged before delete on tb_billtemp begin select "
                                      "raise(abort, 'disk I/O error'); end")));

    EXPECT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("甲"), QStringLiteral("12.30")),
              CommitOutcome::StoreFailed);
    EXPECT_EQ(rows(c, QStringLiteral("select count(*) from tb_bill")), QStringList{"0"});
    EXPECT_EQ(rows(c, QStringLiteral("select invno from tb_billtemp")), QStringList{"00000001"});

    ASSERT_TRUE(q.exec(QStringLiteral("drop trigger keep_staged")));
    c.t.prompt.clear();
    EXPECT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("乙"), QStringLiteral("4.50")),
              CommitOutcome::Stored);
    EXPECT_EQ(c.t.prompt.messages, QStringList{"上一张发票（号码00000001）税控器已开具，已打印但未保存，现已保存。"});
    EXPECT_EQ(printedFiles(issuingPrintFolder(dir.path()), QStringLiteral("发票00000001")).size(), 1);
    EXPECT_EQ(expectDeviceAndDatabaseAgree(simDir, c), 2);
}

const QString kOlderCode = QStringLiteral("99000000000000000001");

// Invoice 1 of an older code (kOlderCode), stored as sealed, then invoice 1 of the current roll: the device's
// newest record of number 1 is the current one.
void storeTwoInvoicesNumberedOne(DevsimProcess& sim, Counter& c)
{
    ASSERT_EQ(sim.control("seed-invoices 1").rfind("ok", 0), 0u);
    const InvoiceDataResult older = c.device.readInvoicesByNumber(QStringLiteral("1"), QStringLiteral("1"));
    ASSERT_EQ(older.records.size(), 1);
    QSqlQuery q(c.t.data.database());
    ASSERT_TRUE(
        q.prepare(QStringLiteral("insert into tb_bill values ('00000001', 1000, '壹拾元整', '2024-05-05 09:00', "
                                 "'管理员', '现金', 1, ' ', ' ', '丙', 1, ?, ?, ?)")));
    q.addBindValue(kOlderCode);
    q.addBindValue(older.records[0].waterCode.trimmed());
    q.addBindValue(c.t.session.machineNo());
    ASSERT_TRUE(q.exec());
    ASSERT_EQ(c.issue(QStringLiteral("00000001"), QStringLiteral("甲"), QStringLiteral("12.30")),
              CommitOutcome::Stored);
}

// Numbers repeat across invoice codes, and the device finds the invoice a return reverses by its number alone: a
// return of an older code's invoice whose number the current roll used again is refused before anything is staged
// or sent; a return of the invoice the device would reverse goes through.
TEST(ReturnAcrossCodes, AReturnThatWouldReverseAnotherInvoiceIsRefused)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    ASSERT_NO_FATAL_FAILURE(storeTwoInvoicesNumberedOne(sim, c));

    Invoice back = draftFor(QStringLiteral("00000002"), kCode, QStringLiteral("00000001"), QStringLiteral("10.00"));
    back.kind = InvoiceKind::Return;
    back.returnedNo = QStringLiteral("00000001");
    back.returnedCode = kOlderCode;
    c.t.prompt.clear();
    EXPECT_EQ(c.commit.commit(back).outcome, CommitOutcome::Refused);
    EXPECT_EQ(
        c.t.prompt.messages,
        QStringList{"税控器按号码00000001退票时冲红的不是所选的发票（发票代码99000000000000000001），不能退票。"});
    EXPECT_EQ(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("00000002"));
    EXPECT_EQ(rows(c, QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});

    back.returnedCode = kCode;
    EXPECT_EQ(c.commit.commit(back).outcome, CommitOutcome::Stored) << c.t.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows(c, QStringLiteral("select invcode, status from tb_bill where invno='00000001' order by invcode")),
              (QStringList{kCode + "|4", kOlderCode + "|1"}));
}

// A number typed in the return window names no code: the device's record of it decides which stored invoice the
// return reverses, and the database marks that one. A number the device holds no normal invoice of, and an invoice
// returned already, are refused before anything is staged or sent.
TEST(ReturnAcrossCodes, ATypedNumberReturnsTheInvoiceTheDeviceWouldReverse)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    ASSERT_NO_FATAL_FAILURE(storeTwoInvoicesNumberedOne(sim, c));

    const auto typedReturn = [&](const char* typed) {
        Invoice back = draftFor(c.device.readCurrentInvoice().invoiceNo, kCode, QStringLiteral("00000001"),
                                QStringLiteral("10.00"));
        back.kind = InvoiceKind::Return;
        back.returnedNo = QString::fromLatin1(typed);
        back.returnedCode.clear();
        c.t.prompt.clear();
        return c.commit.commit(back).outcome;
    };
    const QString statuses =
        QStringLiteral("select invcode, status from tb_bill where invno='00000001' order by invcode");

    // The device finds no record of the number and says so.
    EXPECT_EQ(typedReturn("7"), CommitOutcome::Refused);
    EXPECT_EQ(c.t.prompt.messages, QStringList{"未找到相关记录"});
    EXPECT_EQ(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("00000002"));

    EXPECT_EQ(typedReturn("1"), CommitOutcome::Stored) << c.t.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows(c, statuses), (QStringList{kCode + "|4", kOlderCode + "|1"}));
    EXPECT_EQ(rows(c, QStringLiteral("select ordinvno from tb_bill where invno='00000002'")), QStringList{"00000001"});

    EXPECT_EQ(typedReturn("1"), CommitOutcome::Refused);
    EXPECT_EQ(c.t.prompt.messages,
              QStringList{"号码00000001的发票（发票代码" + kCode + "）已退票或作废，不能再退票。"});
    EXPECT_EQ(rows(c, statuses), (QStringList{kCode + "|4", kOlderCode + "|1"}));
    EXPECT_EQ(rows(c, QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});
    EXPECT_EQ(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("00000003"));
}

// A backup older than the device's last invoices: after the restore, the invoices and returns the device sealed
// since are read back from its records into the database, once, and the returned invoice is marked again.
TEST(RestoreReadBack, TheInvoicesSealedSinceAnOlderBackupComeBackFromTheDevice)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, database] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(c.t.data.storeConnectionString(sqliteConnectionString(database)));
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    for (const char* price : {"1.00", "2.00"})
        ASSERT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("甲"), QString::fromLatin1(price)),
                  CommitOutcome::Stored);
    const QString backup = dir.filePath(QStringLiteral("older.db"));
    ASSERT_EQ(backupDatabase(c.t.data, backup), std::nullopt);
    for (const char* price : {"3.00", "4.00"})
        ASSERT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("乙"), QString::fromLatin1(price)),
                  CommitOutcome::Stored);
    Invoice back =
        draftFor(c.device.readCurrentInvoice().invoiceNo, kCode, QStringLiteral("乙"), QStringLiteral("3.00"));
    back.kind = InvoiceKind::Return;
    back.returnedNo = QStringLiteral("00000003");
    back.returnedCode = kCode;
    ASSERT_EQ(c.commit.commit(back).outcome, CommitOutcome::Stored) << c.t.prompt.messages.join(u'\n').toStdString();
    const QString invoices = QStringLiteral(
        "select invno, invcode, status, trim(ordinvno), watercode, netprice, machineno from tb_bill order by invno");
    const QStringList sealed = rows(c, invoices);
    ASSERT_EQ(sealed.size(), 5);

    ASSERT_EQ(restoreDatabase(c.t.data, c.t.session.machineNo(), backup), std::nullopt);
    ASSERT_EQ(rows(c, invoices), sealed.mid(0, 2));
    const Sql sql(c.t.data.database(), c.t.prompt);
    const ReadBack readBack = readBackSealedSinceBackup(c.device, sql, c.t.session.machineNo());
    ASSERT_EQ(readBack.error, std::nullopt);
    EXPECT_EQ(readBack.numbers, (QStringList{"00000003", "00000004", "00000005"}));
    EXPECT_EQ(rows(c, invoices), sealed);
    EXPECT_TRUE(describeReadBack(readBack).contains(QStringLiteral("00000003、00000004、00000005")));

    const ReadBack again = readBackSealedSinceBackup(c.device, sql, c.t.session.machineNo());
    EXPECT_EQ(again.error, std::nullopt);
    EXPECT_TRUE(again.numbers.isEmpty());
    EXPECT_EQ(rows(c, invoices), sealed);
}

// A backup made while the first roll was in use, before the device moved on to a roll of another code whose
// numbers no other roll uses: after the restore, the rest of the first roll and the new roll's invoices come back,
// each under its own code (the new roll's numbers are not taken for the first roll's), with the day the device
// records and the operator named as not known.
TEST(RestoreReadBack, TheRollInUseAtTheBackupAndTheNextOneComeBackEachUnderItsCode)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, database] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(c.t.data.storeConnectionString(sqliteConnectionString(database)));
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    const QString nextCode = QStringLiteral("11000613200000000003");
    ASSERT_EQ(sim.control("card segment 11000613200000000003 101 125 1").rfind("ok", 0), 0u);
    ASSERT_TRUE(c.device.deliverInvoices().is(CommandOutcome::Done));
    const DeliverInvResult delivered = c.device.readDeliveredRolls();
    int next = 0;
    for (int k = 0; k < delivered.rolls.size(); ++k) {
        if (delivered.rolls[k].invoiceCode.trimmed() == nextCode)
            next = k + 1;
    }
    ASSERT_GT(next, 0);
    ASSERT_TRUE(c.device.inputInvoiceRoll(next).is(CommandOutcome::Done));
    const auto issueOne = [&] {
        return c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("甲"), QStringLiteral("1.00"));
    };
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(issueOne(), CommitOutcome::Stored);
    const QString backup = dir.filePath(QStringLiteral("older.db"));
    ASSERT_EQ(backupDatabase(c.t.data, backup), std::nullopt);
    while (c.device.readInvoiceCode().invoiceCode.trimmed() == kCode)
        ASSERT_EQ(issueOne(), CommitOutcome::Stored);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(issueOne(), CommitOutcome::Stored);
    const QString invoices = QStringLiteral("select invcode, invno, status, watercode, netprice, machineno from "
                                            "tb_bill order by invcode, invno");
    const QStringList sealed = rows(c, invoices);
    ASSERT_EQ(sealed.size(), 27);
    const QStringList day = rows(c, QStringLiteral("select substr(opentime, 1, 10) from tb_bill where invno = "
                                                   "'00000101'"));

    ASSERT_EQ(restoreDatabase(c.t.data, c.t.session.machineNo(), backup), std::nullopt);
    const Sql sql(c.t.data.database(), c.t.prompt);
    const ReadBack readBack = readBackSealedSinceBackup(c.device, sql, c.t.session.machineNo());
    ASSERT_EQ(readBack.error, std::nullopt);
    EXPECT_TRUE(readBack.unreadRolls.isEmpty()) << readBack.unreadRolls.join(u'|').toStdString();
    EXPECT_EQ(readBack.numbers.size(), 25);
    EXPECT_EQ(readBack.numbers.mid(23), (QStringList{"00000101", "00000102"}));
    EXPECT_EQ(rows(c, invoices), sealed);
    EXPECT_EQ(rows(c, QStringLiteral("select opentime, oprator from tb_bill where invno = '00000101'")),
              QStringList{day.value(0) + QStringLiteral("|未知(税控器读回)")});
    EXPECT_TRUE(describeReadBack(readBack).contains(nextCode + QStringLiteral("：号码 00000101、00000102")))
        << describeReadBack(readBack).toStdString();
}

// The commits after sealing skip waiting for the disk only under SQLite's write-ahead log; in a rollback-journal
// mode, where a power cut during such a commit could corrupt the database, every commit waits for it.
TEST(SyncDeferral, OnlyUnderAWriteAheadLog)
{
    FreshSite site;
    ASSERT_TRUE(site.sim.started());
    auto& [simDir, sim, dir, _] = site;
    Counter c(dir.path());
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    const auto pragma = [&](const QString& statement) {
        QSqlQuery q(c.t.data.database());
        return q.exec(statement) && q.next() ? q.value(0).toString() : QStringLiteral("failed");
    };
    for (const char* mode : {"wal", "delete", "truncate"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(pragma(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(mode))), QLatin1String(mode));
        QString whileStoring;
        c.commit.afterStep = [&](CommitStep step) {
            if (step == CommitStep::Stored)
                whileStoring = pragma(QStringLiteral("PRAGMA synchronous"));
        };
        EXPECT_EQ(c.issue(c.device.readCurrentInvoice().invoiceNo, QStringLiteral("甲"), QStringLiteral("1.00")),
                  CommitOutcome::Stored);
        EXPECT_EQ(whileStoring, QLatin1String(std::string(mode) == "wal" ? "1" : "2"));
        EXPECT_EQ(pragma(QStringLiteral("PRAGMA synchronous")), QStringLiteral("2"));
    }
}

// The child of ProgramStoppedAfterStep; skipped in a normal run.
TEST(IssuingRecoveryChild, IssuesOneInvoiceAndStopsAfterTheStep)
{
    const QByteArray step = qgetenv(kChildStepVariable);
    if (step.isEmpty())
        GTEST_SKIP() << "the child program of ProgramStoppedAfterStep";
    Counter c(QString::fromLocal8Bit(qgetenv(kFolderVariable)));
    ASSERT_TRUE(c.opened);
    ASSERT_TRUE(deviceReadyToIssue(c.device));
    ASSERT_TRUE(adoptMachineNumber(c.device, c.t.session));
    const int stopAt = step.toInt();
    c.commit.afterStep = [stopAt](CommitStep s) {
        if (static_cast<int>(s) == stopAt)
            _exit(kStoppedExit);
    };
    Invoice d = draftFor(c.device.readCurrentInvoice().invoiceNo, c.device.readInvoiceCode().invoiceCode,
                         QStringLiteral("甲"), QStringLiteral("12.30"));
    if (qgetenv(kFormVariable) == "itemized") {
        // As the itemized form builds it: its presenter reads the number, seller and time and takes the lines.
        IssuingPresenter itemized(c.services, c.t.session, InvoiceForm::Itemized, &c.parent);
        ASSERT_TRUE(itemized.prepareNumber() && itemized.prepareSeller() && itemized.prepareTime());
        itemized.prepareOperator();
        itemized.prepareMachineNo();
        itemized.setPayer(QStringLiteral("甲"));
        ASSERT_TRUE(itemized.setLines({{QStringLiteral("茶叶"),
                                        QStringLiteral("1"),
                                        QStringLiteral("盒"),
                                        QStringLiteral("12.30"),
                                        QStringLiteral("12.30"),
                                        QStringLiteral("1"),
                                        {}}}));
        d = itemized.invoice();
    }
    c.commit.commit(d);
    FAIL() << "the commit passed every step without stopping: " << c.t.prompt.messages.join(u'\n').toStdString();
}

// --- The recovery's decisions against a scripted device ------------------------------------------------------------

class RecoveryDecisions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        ASSERT_TRUE(prepareIssuing(dir_.path(), t_.data.database(), {QStringLiteral("123456789012")}));
        t_.session.setMachineNo(QStringLiteral("123456789012"));
        invlayout::installFontSubstitutions();
        setCurrentInvoice(QStringLiteral("00000008"));
        t_.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({kCode})});
        // Made once the database is open: the commit keeps the connection it finds.
        commit_ = std::make_unique<InvoiceCommit>(t_.services, t_.session, &parent_);
    }
    void setCurrentInvoice(const QString& number)
    {
        t_.device.reply(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({kCode, number})});
    }
    void record(int i, const QString& number, int kind, const QString& amount, const QString& water,
                const QString& date = QStringLiteral("2024-05-06"))
    {
        auto& e = t_.device.elements[ElementFamily::InvdataNumber];
        const QString n = QString::number(i);
        e.insert(QStringLiteral("recordNumber"), n);
        e.insert(QStringLiteral("packetFlag"), QStringLiteral("0"));
        e.insert(QStringLiteral("invNo") + n, number);
        e.insert(QStringLiteral("billTypeNo") + n, QString::number(kind));
        e.insert(QStringLiteral("netPriceNo") + n, amount);
        e.insert(QStringLiteral("waterCodeNo") + n, water);
        e.insert(QStringLiteral("openTimeNo") + n, date);
    }
    QStringList rows(const QString& statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        while (q.next()) {
            QStringList columns;
            for (int i = 0; q.value(i).isValid(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }
    void stageSevenWithoutCode()
    {
        ASSERT_TRUE(
            commit_->stage(draftFor(QStringLiteral("00000007"), kCode, QStringLiteral("甲"), QStringLiteral("12.30"))));
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    QWidget parent_;
    std::unique_ptr<InvoiceCommit> commit_;
};

TEST_F(RecoveryDecisions, AnUnansweredQuestionKeepsTheInvoiceStagedAndTellsTheOperator)
{
    stageSevenWithoutCode();
    const QString told = QStringLiteral("无法向税控器确认上一张发票（号码00000007）是否已开具");
    t_.device.queue(QStringLiteral("send_current_invCmd"), {0, QStringLiteral("通讯超时"), {}});
    EXPECT_EQ(commit_->recover(), RecoveryOutcome::Unresolved);
    t_.device.queue(QStringLiteral("get_invdata_numberCmd"), {0, QStringLiteral("读数据错误"), {}});
    EXPECT_EQ(commit_->recover(), RecoveryOutcome::Unresolved);
    ASSERT_EQ(t_.prompt.messages.size(), 2);
    EXPECT_TRUE(t_.prompt.messages[0].startsWith(told + QStringLiteral("：通讯超时")))
        << t_.prompt.messages[0].toStdString();
    EXPECT_TRUE(t_.prompt.messages[1].startsWith(told + QStringLiteral("：读数据错误")));
    EXPECT_FALSE(RecoveryAllowsIssuing(RecoveryOutcome::Unresolved));
    EXPECT_EQ(rows(QStringLiteral("select invno, watercode from tb_billtemp")), QStringList{"00000007|"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill")), QStringList{"0"});
}

TEST_F(RecoveryDecisions, ASealedInvoiceIsStoredWithTheCodeAndDateTheDeviceKept)
{
    stageSevenWithoutCode();
    // Number 7 of an earlier roll, stored already, comes first; then the staged invoice, sealed after midnight.
    QSqlQuery(t_.data.database())
        .exec(QStringLiteral("insert into tb_bill values ('00000007', 1230, '', '2024-04-01 09:00', '管理员', '现金', "
                             "1, ' ', ' ', '丙', 1, '11000613200000000000', '11111111111111111111', '')"));
    record(1, QStringLiteral("00000007"), 1, QStringLiteral("12.30"), QStringLiteral("11111111111111111111"));
    record(2, QStringLiteral("00000007"), 1, QStringLiteral("12.30"), QStringLiteral("22222222222222222222"),
           QStringLiteral("2024-05-07"));
    EXPECT_EQ(commit_->recover(), RecoveryOutcome::Stored);
    ASSERT_EQ(t_.prompt.messages.size(), 1) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("00000007")));
    const QStringList printed = printedFiles(issuingPrintFolder(dir_.path()), QStringLiteral("发票00000007"));
    ASSERT_EQ(printed.size(), 1);
    const QString paper = pdfText(printed.first());
    for (const char* expected : {"2024-05-07", "2222 2222 2222 2222 2222", "甲", "茶叶", "12.30", "演示商贸有限公司"})
        EXPECT_TRUE(paper.contains(QString::fromUtf8(expected))) << expected << "\n" << paper.toStdString();
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("get_invdata_numberCmd:00000007:00000007")));
    EXPECT_EQ(rows(QStringLiteral("select invno, invcode, watercode, opentime, guestname, itemcount from tb_bill "
                                  "where invcode='%1'")
                       .arg(kCode)),
              QStringList{"00000007|" + kCode + "|22222222222222222222|2024-05-07 00:00|甲|2"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill_item where invno='00000007'")), QStringList{"2"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});
}

TEST_F(RecoveryDecisions, WithoutAMatchingSealedRecordTheStagedInvoiceWasNeverIssued)
{
    // The device voided the number, or still offers it as its current one.
    struct Case {
        const char* what;
        int kind;
        const char* amount;
        const char* current;
    };
    for (const Case& c : {Case{"voided", 3, "12.30", "00000008"}, Case{"still current", 1, "12.30", "00000007"}}) {
        SCOPED_TRACE(c.what);
        stageSevenWithoutCode();
        record(1, QStringLiteral("00000007"), c.kind, QString::fromLatin1(c.amount),
               QStringLiteral("33333333333333333333"));
        setCurrentInvoice(QString::fromLatin1(c.current));
        EXPECT_EQ(commit_->recover(), RecoveryOutcome::Discarded);
        EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});
        EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill")), QStringList{"0"});
    }
}

TEST_F(RecoveryDecisions, WithoutAMachineNumberNothingIsSettledStagedOrIssued)
{
    stageSevenWithoutCode();
    t_.session.setMachineNo({});
    const QString refused = QStringLiteral("未读到税控器的机器编号，不能开票或废票。请先连接税控器。");
    EXPECT_EQ(commit_->recover(), RecoveryOutcome::Failed);
    Invoice d = draftFor(QStringLiteral("00000008"), kCode, QStringLiteral("甲"), QStringLiteral("12.30"));
    EXPECT_EQ(commit_->commit(d).outcome, CommitOutcome::StageFailed);
    EXPECT_EQ(t_.prompt.messages, (QStringList{refused, refused}));
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    EXPECT_EQ(rows(QStringLiteral("select invno, machineno from tb_billtemp")), QStringList{"00000007|123456789012"});
}

// The device sealed this number, new to the database, for another amount (an amount that reached it cut to its
// field, say): it may well be the staged invoice. It is never discarded; it stays staged and the operator is told.
TEST_F(RecoveryDecisions, ASealedRecordOfAnotherAmountKeepsTheInvoiceStaged)
{
    stageSevenWithoutCode();
    record(1, QStringLiteral("00000007"), 1, QStringLiteral("0.04"), QStringLiteral("33333333333333333333"));
    setCurrentInvoice(QStringLiteral("00000008"));
    EXPECT_EQ(commit_->recover(), RecoveryOutcome::Unresolved);
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("金额与暂存的不符")))
        << t_.prompt.messages[0].toStdString();
    EXPECT_EQ(rows(QStringLiteral("select invno from tb_billtemp")), QStringList{"00000007"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill")), QStringList{"0"});
}

TEST_F(RecoveryDecisions, AnInvoiceThatCannotBeStagedIsNotIssued)
{
    QSqlQuery(t_.data.database())
        .exec(QStringLiteral("create trigger refuse before insert on tb_billtemp begin select raise(abort, 'full'); "
                             "end"));
    Invoice d = draftFor(QStringLiteral("00000008"), kCode, QStringLiteral("甲"), QStringLiteral("12.30"));
    EXPECT_EQ(commit_->commit(d).outcome, CommitOutcome::StageFailed);
    EXPECT_EQ(t_.prompt.messages, QStringList{"数据库连接错误"});
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
}

} // namespace
