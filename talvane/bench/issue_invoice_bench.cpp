// SPDX-License-Identifier: MIT
// Measures "开票" from the click to the stored rows and the written print job, against devsim paced at 9600 baud
// and a SQLite database:
//   BENCH issue_invoice_line_ratio  elapsed time over the line time of the bytes exchanged  (goal: at most 1.20)
//   BENCH issue_invoice_db_ms       staging, permanent rows and emptied staging               (goal: under 5 ms)
//   BENCH issue_invoice_print_ms    the print job written into the print folder               (goal: under 50 ms)
// each the median over ROUNDS invoices.
//
//   issue_invoice_bench DEVSIM_PATH [ROUNDS]      (default 10 rounds)
//
// The bytes are counted by a relay between the library and devsim: the library opens a pseudo-terminal of the
// bench, which passes every byte on and counts it. A byte takes 10 bit times on the line.
#include "bench_support.h"
#include "connection_string.h"
#include "core/app_control.h"
#include "core/app_services.h"
#include "core/data_module.h"
#include "core/dialog_runner.h"
#include "core/ini_file.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/invoice_commit.h"
#include "issuing/issuing_presenter.h"
#include "layout/layout_store.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"
#include "schema.h"

#include <QApplication>
#include <QDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvane::bench;

using Clock = std::chrono::steady_clock;
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
constexpr double kRatioGoal = 1.20;
constexpr double kDbGoalMs = 5;
constexpr double kPrintGoalMs = 50;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

bool prepareDatabase(const QString& folder)
{
    taldb::ConnectionSpec spec;
    spec.dataSource = folder + QStringLiteral("/talvane.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(spec.dataSource);
        if (!db.open() || taldb::createSchema(db))
            return false;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    const talvane::IniFile config(talvane::configIniPath(folder));
    return config.write(QString::fromUtf8(talvane::kConfigSection), QString::fromUtf8(talvane::kConfigKey),
                        taldb::buildConnectionString(spec)) &&
           config.write(QString::fromUtf8(talvane::kPrintSection), QString::fromUtf8(talvane::kPrintFolderKey),
                        folder + QStringLiteral("/print"));
}

bool prepareDevice(talvane::VarnoxDevice& device)
{
    using talvane::CommandOutcome;
    return device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done) &&
           device.beginInit().is(CommandOutcome::Done) && device.initDevice().is(CommandOutcome::Done) &&
           device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done) &&
           device.deliverInvoices().is(CommandOutcome::Done) && !device.readDeliveredRolls().rolls.isEmpty() &&
           device.inputInvoiceRoll(1).is(CommandOutcome::Done);
}

talvane::Invoice draftFor(const QString& number, const QString& code)
{
    talvane::Invoice d;
    d.number = number;
    d.code = code;
    d.issueTime = QStringLiteral("2024-05-06 10:20");
    d.operatorName = QStringLiteral("管理员");
    d.payer = QStringLiteral("乙公司");
    d.lines.push_back(*talvane::EntryLine({QStringLiteral("苹果"),
                                           QStringLiteral("3"),
                                           QStringLiteral("斤"),
                                           QStringLiteral("2.50"),
                                           QStringLiteral("7.50"),
                                           QStringLiteral("1"),
                                           {}}));
    d.lines.push_back(*talvane::EntryLine({QStringLiteral("茶叶"),
                                           QStringLiteral("0.5"),
                                           QStringLiteral("斤"),
                                           QStringLiteral("120.00"),
                                           QStringLiteral("60.00"),
                                           QStringLiteral("3"),
                                           {}}));
    return d;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: issue_invoice_bench DEVSIM_PATH [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    devsim::testing::TempDir simDir;
    devsim::testing::DevsimProcess sim(argv[1], simDir.path(), {"--fresh", "--pace"});
    if (!sim.started()) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    CountingRelay relay(sim.linkPath());
    if (!relay.ready()) {
        std::fprintf(stderr, "the relay could not open its pseudo-terminal\n");
        return 1;
    }
    qputenv("VARNOX_COM1", QByteArray::fromStdString(relay.portPath()));
    QTemporaryDir dir;
    if (!prepareDatabase(dir.path())) {
        std::fprintf(stderr, "could not prepare the database\n");
        return 1;
    }

    PrintedPrompt prompt;
    NoDialogs dialogs;
    NoControl control;
    talvane::VarnoxDevice device;
    talvane::Tdata data(dir.path());
    if (const auto error = data.openFromConfig(); error) {
        std::fprintf(stderr, "database: %s\n", qPrintable(*error));
        return 1;
    }
    invlayout::PrintLayout layout;
    layout.SInvoiceName = QStringLiteral("卷式发票");
    layout.NPaperLength = 190;
    layout.NPaperWidtch = 120;
    layout.NPrintLines = 4;
    layout.NPrintDetailHeight = 24;
    if (!invlayout::setDefaultLayout(data.database(), layout).ok()) {
        std::fprintf(stderr, "could not set the print layout\n");
        return 1;
    }
    // The seller as every counter has it before its first invoice, under the counter's machine number (read
    // below): the issuing form opens only with a taxpayer row, and without one each print job would ask the device
    // for the seller's number over the line.
    QSqlQuery seller(data.database());
    // The journal the program's connection runs with (each commit step is a transaction of its own).
    {
        QSqlQuery pragma(data.database());
        QString mode, synchronous;
        if (pragma.exec(QStringLiteral("PRAGMA journal_mode")) && pragma.next())
            mode = pragma.value(0).toString();
        if (pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next())
            synchronous = pragma.value(0).toString();
        std::printf("database journal_mode=%s synchronous=%s\n", qPrintable(mode), qPrintable(synchronous));
    }
    talvane::PrintService printing(dir.path(), prompt, dialogs);
    talvane::ReportEngine reports(printing, prompt, dialogs);
    talvane::AppServices services{prompt, dialogs, control, device, data, printing, reports};
    talvane::Session session(prompt);
    session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    if (!prepareDevice(device)) {
        std::fprintf(stderr, "could not prepare the device\n");
        return 1;
    }
    // As the main window does: the machine number keys the counter's staged invoices.
    const talvane::MachineInfoResult machine = device.readMachineInfo();
    if (machine.failed()) {
        std::fprintf(stderr, "could not read the machine number\n");
        return 1;
    }
    session.setMachineNo(machine.info.machineNo.trimmed().mid(4, 12));
    seller.prepare(QStringLiteral("insert into tb_identinfo (taxreg, corpname, machineno) values ('110101000000001', "
                                  "'演示商贸有限公司', ?)"));
    seller.addBindValue(session.machineNo());
    if (session.machineNo().isEmpty() || !seller.exec()) {
        std::fprintf(stderr, "could not store the taxpayer\n");
        return 1;
    }
    const QString code = device.readInvoiceCode().invoiceCode;

    QWidget parent;
    std::vector<double> ratios, dbMs, printMs, totalMs, lineMs;
    for (int r = 0; r < rounds; ++r) {
        const QString number = device.readCurrentInvoice().invoiceNo;
        talvane::InvoiceCommit commit(services, session, &parent);
        const talvane::Invoice draft = draftFor(number, code);
        std::vector<Clock::time_point> at(5);
        commit.afterStep = [&](talvane::CommitStep step) { at[static_cast<std::size_t>(step)] = Clock::now(); };

        relay.resetBytes();
        const auto start = Clock::now();
        const auto recovery = commit.recover();
        const auto recovered = Clock::now();
        const auto outcome = commit.commit(draft).outcome;
        const auto end = Clock::now();
        if (recovery != talvane::RecoveryOutcome::Nothing || outcome != talvane::CommitOutcome::Stored) {
            std::fprintf(stderr, "invoice %s was not stored\n", qPrintable(number));
            return 1;
        }
        using talvane::CommitStep;
        const auto step = [&](CommitStep s) { return at[static_cast<std::size_t>(s)]; };
        const double total = msBetween(start, end);
        const double line = static_cast<double>(relay.bytes()) * kByteMs;
        // The database's part: the recovery's look at the staging, the staged rows (timed by a second staging
        // of the same invoice below), the permanent rows and the emptied staging.
        const double db =
            msBetween(start, recovered) + msBetween(step(CommitStep::DeviceCalled), step(CommitStep::StagingEmptied));
        const double print = msBetween(step(CommitStep::StagingEmptied), step(CommitStep::Printed));
        const auto stageStart = Clock::now();
        const bool staged = commit.stage(draft) && commit.emptyStaging();
        const double staging = msBetween(stageStart, Clock::now()) / 2;
        if (!staged) {
            std::fprintf(stderr, "staging failed\n");
            return 1;
        }
        totalMs.push_back(total);
        lineMs.push_back(line);
        ratios.push_back(total / line);
        dbMs.push_back(db + staging);
        printMs.push_back(print);
        std::printf("invoice %s: %.1f ms for %lld bytes (line time %.1f ms), ratio %.3f; database %.2f ms, print "
                    "%.2f ms\n",
                    qPrintable(number), total, relay.bytes(), line, total / line, db + staging, print);
    }
    const double ratio = median(ratios), db = median(dbMs), print = median(printMs);
    std::printf("median of %d invoices: %.1f ms over a line time of %.1f ms: ratio %.3f (goal at most %.2f)\n", rounds,
                median(totalMs), median(lineMs), ratio, kRatioGoal);
    std::printf("database part %.2f ms (goal under %.0f ms), print part %.2f ms (goal under %.0f ms)\n", db, kDbGoalMs,
                print, kPrintGoalMs);
    std::printf("BENCH issue_invoice_line_ratio %.3f ratio\n", ratio);
    std::printf("BENCH issue_invoice_db_ms %.2f ms\n", db);
    std::printf("BENCH issue_invoice_print_ms %.2f ms\n", print);
    return prompt.said == 0 ? 0 : 1;
}
