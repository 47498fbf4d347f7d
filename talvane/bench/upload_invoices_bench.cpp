// SPDX-License-Identifier: MIT
// Measures "发票信息上传" of many invoices: the window's read-out by number range from devsim paced at 9600 baud into
// SQLite, from the click to the committed rows, against the line time of the bytes exchanged:
//   BENCH upload_invoices_line_ratio  elapsed time over the line time of the bytes exchanged   (goal: at most 1.05)
//   BENCH upload_invoices_db_ms       the database's part: emptying the table, the inserts, the commit
//   BENCH upload_invoices_per_s       invoices read per second
//
//   upload_invoices_bench DEVSIM_PATH [COUNT [--unpaced]]      (default 10 000 invoices, paced)
//
// devsim is filled with COUNT sealed invoices by its seed-invoices control; the window lists and stores each one.
// With UPLOAD_SCREENSHOT=FILE.png the window and its progress are saved as a picture when half the invoices are
// read. --unpaced lets devsim answer at once: a quick run that only shows the read-out still works (the test does
// that). The bytes are counted by a relay between the library and devsim; a byte takes 10 bit times on the line.
#include "bench_support.h"
#include "connection_string.h"
#include "core/app_control.h"
#include "core/app_services.h"
#include "core/data_module.h"
#include "core/dialog_runner.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"
#include "reporting/upload_invoice_form.h"
#include "schema.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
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

namespace {

using namespace talvane::bench;

using Clock = std::chrono::steady_clock;
constexpr double kByteSeconds = 10.0 / 9600.0;
constexpr double kRatioGoal = 1.05;

double msOf(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool prepareDatabase(const QString& folder, talvane::Tdata& data)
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
    return !data.open(taldb::buildConnectionString(spec));
}

bool prepareDevice(talvane::VarnoxDevice& device)
{
    using talvane::CommandOutcome;
    return device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done) &&
           device.beginInit().is(CommandOutcome::Done) && device.initDevice().is(CommandOutcome::Done) &&
           device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done) &&
           device.readMachineInfo().is(CommandOutcome::Done);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: upload_invoices_bench DEVSIM_PATH [COUNT [--unpaced]]\n");
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const bool paced = !(argc > 3 && QByteArray(argv[3]) == "--unpaced");
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    devsim::testing::TempDir simDir;
    std::vector<std::string> simArgs{"--fresh"};
    if (paced)
        simArgs.emplace_back("--pace");
    devsim::testing::DevsimProcess sim(argv[1], simDir.path(), simArgs);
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
    PrintedPrompt prompt;
    NoDialogs dialogs;
    NoControl control;
    talvane::VarnoxDevice device;
    talvane::Tdata data(dir.path());
    if (!prepareDatabase(dir.path(), data)) {
        std::fprintf(stderr, "could not prepare the database\n");
        return 1;
    }
    talvane::PrintService printing(dir.path(), prompt, dialogs);
    talvane::ReportEngine reports(printing, prompt, dialogs);
    talvane::AppServices services{prompt, dialogs, control, device, data, printing, reports};
    talvane::Session session(prompt);
    session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    session.setMachineNo(QStringLiteral("000000000017"));
    if (!prepareDevice(device)) {
        std::fprintf(stderr, "could not prepare the device\n");
        return 1;
    }
    const std::string seeded = sim.control("seed-invoices " + std::to_string(count));
    if (seeded.rfind("ok", 0) != 0) {
        std::fprintf(stderr, "seeding failed: %s\n", seeded.c_str());
        return 1;
    }

    talvane::Tfrminvsend window(services, session);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("e_stNo"))->setText(QStringLiteral("1"));
    window.findChild<QLineEdit*>(QStringLiteral("e_edNo"))->setText(QString::number(count));
    QAction* upload = window.findChild<QAction*>(QStringLiteral("ToolButton1"));
    if (const QByteArray shot = qgetenv("UPLOAD_SCREENSHOT"); !shot.isEmpty()) {
        window.resize(900, 600);
        auto* progress = window.findChild<talvane::ReadoutProgress*>(QStringLiteral("frm_readprogress"));
        QObject::connect(progress, &talvane::ReadoutProgress::progressed, [&window, progress, shot, count](int read) {
            if (read < count / 2 || !progress->property("shot").isNull())
                return;
            progress->setProperty("shot", true);
            QImage picture = window.grab().toImage();
            QPainter painter(&picture);
            painter.drawPixmap(window.mapFromGlobal(progress->mapToGlobal(QPoint(0, 0))), progress->grab());
            painter.end();
            picture.save(QString::fromLocal8Bit(shot));
        });
    }
    QCoreApplication::processEvents();

    relay.resetBytes();
    const auto start = Clock::now();
    upload->trigger();
    const auto elapsed = Clock::now() - start;

    QSqlQuery rows(data.database());
    const int stored =
        rows.exec(QStringLiteral("select count(*) from tb_invinfoup")) && rows.next() ? rows.value(0).toInt() : -1;
    if (stored != count || prompt.said != 0) {
        std::fprintf(stderr, "stored %d of %d invoices\n", stored, count);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double line = static_cast<double>(relay.bytes()) * kByteSeconds;
    const talvane::ReadoutTiming& timing = window.lastTiming();
    std::printf("%s: %d invoices, %lld bytes exchanged, %.2f s (line time %.2f s)\n", paced ? "paced" : "unpaced",
                count, relay.bytes(), seconds, line);
    std::printf("ratio %.4f (goal at most %.2f%s); database %.1f ms, record handling %.1f ms in all\n", seconds / line,
                kRatioGoal, paced ? "" : ", meaningful only paced", msOf(timing.database), msOf(timing.records));
    std::printf("BENCH upload_invoices_line_ratio %.4f ratio\n", seconds / line);
    std::printf("BENCH upload_invoices_db_ms %.1f ms\n", msOf(timing.database));
    std::printf("BENCH upload_invoices_per_s %.1f\n", count / seconds);
    sim.quit();
    return 0;
}
