// SPDX-License-Identifier: MIT
// One counter of the three-counter test, as a process of its own: its own devsim (VARNOX_COM1 names the link), its
// own program folder and machine number, and a connection to the shared database. It issues invoices through
// InvoiceCommit the way the issuing form's "开票" does (a new commit per press: the recovery first, then the
// commit), until the device's current number is past the count.
//
//   talvane_counter_child CONNECTION_STRING PROGRAM_FOLDER COUNT [--init] [--cut-at NUMBER CONTROL_SOCKET]
//
// --init brings the fresh device up to issuing first. --cut-at cuts the line in the answer to the sealing of that
// number; the child then reports "cut NUMBER" and waits to be killed. It prints "machine M" once connected,
// "recovery N" with the outcome of its first recovery, and "done" at the end; any other stop is an error
// (exit status above 0, the reason on standard error).
#include "control/control_server.h"
#include "core/varnox_device.h"
#include "issuing/invoice_commit.h"
#include "layout/fonts.h"
#include "support/hooked_device.h"
#include "support/issuing_setup.h"
#include "support/test_services.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <map>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

QString fen(qint64 minor) { return QStringLiteral("%1.%2").arg(minor / 100).arg(minor % 100, 2, 10, QLatin1Char('0')); }

// Invoice n of this counter: two lines whose names, units and prices vary. The first line's goods change every
// second invoice, and the counters issue the same numbers at about the same time, so that they keep storing the
// first sale of the same goods of the day at once: the daily summary then gets a new row from several counters.
Invoice draftFor(int n, const QString& code, const QString& machineNo, const QString& operatorName)
{
    static const char* const kNames[] = {"苹果", "茶叶", "咖啡", "杯子"};
    static const char* const kUnits[] = {"个", "盒", "袋"};
    const qint64 price = 100 + (n * 37 + machineNo.right(3).toInt()) % 900; // 1.00 .. 9.99
    const int quantity = 1 + n % 3;
    const qint64 second = 150;
    Invoice d;
    d.number = QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
    d.code = code;
    d.issueTime = QStringLiteral("2024-05-06 10:20");
    d.operatorName = operatorName;
    d.payer = QStringLiteral("顾客") + machineNo.right(3);
    d.lines.push_back(typedLine(QStringLiteral("商品%1").arg(n / 2), QString::number(quantity),
                                QString::fromUtf8(kUnits[n % 3]), fen(price), fen(price * quantity),
                                QStringLiteral("1")));
    d.lines.push_back(typedLine(QString::fromUtf8(kNames[(n + 1) % 4]), QStringLiteral("1"),
                                QString::fromUtf8(kUnits[0]), fen(second), fen(second), QStringLiteral("2")));
    return d;
}

int fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    return 1;
}

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return fail("usage: talvane_counter_child CONNECTION_STRING PROGRAM_FOLDER COUNT [--init] [--cut-at N SOCKET]");
    const QString connectionString = args[1];
    const QString folder = args[2];
    const int count = args[3].toInt();
    const bool init = args.contains(QStringLiteral("--init"));
    const qsizetype cutArg = args.indexOf(QStringLiteral("--cut-at"));
    const int cutAt = cutArg > 0 && cutArg + 2 < args.size() ? args[cutArg + 1].toInt() : 0;
    const std::string controlSocket = cutAt > 0 ? args[cutArg + 2].toStdString() : std::string();
    invlayout::installFontSubstitutions();

    TestServices t(folder);
    VarnoxDevice varnox;
    HookedDevice device(varnox);
    AppServices services{t.prompt, t.dialogs, t.control, device, t.data, t.printing, t.reports};
    if (auto error = t.data.open(connectionString))
        return fail("database:", *error);
    if (!IniFile(configIniPath(folder))
             .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), issuingPrintFolder(folder)))
        return fail("cannot write config.ini");

    // What the program does at start: online, the operator, the machine number.
    if (init ? !deviceReadyToIssue(device)
             : !device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done) ||
                   !device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done))
        return fail("device not ready");
    const MachineInfoResult machine = device.readMachineInfo();
    if (machine.failed() || machine.info.machineNo.size() != 16)
        return fail("no machine number");
    t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    t.session.setMachineNo(machine.info.machineNo.mid(4, 12));
    say(QStringLiteral("machine ") + t.session.machineNo());
    const InvoiceCodeResult roll = device.readInvoiceCode();
    if (roll.failed())
        return fail("no invoice code");

    QWidget parent;
    bool first = true;
    for (;;) {
        InvoiceCommit commit(services, t.session, &parent);
        const RecoveryOutcome recovery = commit.recover();
        if (first)
            say(QStringLiteral("recovery %1").arg(static_cast<int>(recovery)));
        first = false;
        if (!RecoveryAllowsIssuing(recovery))
            return fail("recovery failed:", t.prompt.messages.join(u'\n'));
        const CurrentInvoiceResult current = device.readCurrentInvoice();
        if (current.failed() || !current.is(CurrentInvoiceOutcome::Ready))
            return fail("no current invoice");
        const int number = current.invoiceNo.toInt();
        if (number > count)
            break;
        if (number == cutAt) {
            device.before[QStringLiteral("make_normal_invoiceCmd_fuhe")] = [&controlSocket] {
                std::string error;
                devsim::controlRequest(controlSocket, "fault cutans once 20", error);
            };
        }
        const Invoice draft = draftFor(number, roll.invoiceCode, t.session.machineNo(), t.session.operatorName());
        const CommitOutcome outcome = commit.commit(draft).outcome;
        if (outcome == CommitOutcome::Stored)
            continue;
        if (number == cutAt) {
            say(QStringLiteral("cut %1").arg(number));
            for (;;)
                QThread::sleep(1);
        }
        return fail("invoice not stored:", current.invoiceNo + u' ' + t.prompt.messages.join(u'\n'));
    }
    say(QStringLiteral("done"));
    return 0;
}
