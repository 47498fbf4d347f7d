// SPDX-License-Identifier: MIT
// Measures talvane's start-up against a real device link:
//   BENCH startup_to_login_ms    process start to the login window shown          (goal: under 500 ms)
//   BENCH login_to_connected_ms  login accepted to the machine number read        (goal: under 200 ms)
// each as the median of ROUNDS runs and as a ratio to its goal.
//
//   talvane_startup_bench DEVSIM_PATH [ROUNDS]      (default 5)
// The bench prepares a fresh database and a fresh unpaced devsim on a pseudo-terminal, then runs itself again,
// once per round, as a new process that starts talvane's real start-up (data module, login window, main
// window, varnox facade) and connects to that devsim.

#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "connection_string.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/qt_services.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"
#include "schema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds since this process started, from the kernel's start time of the process.
double msSinceProcessStart()
{
    // Reads the kernel's status line for this process; if it cannot be opened the function gives
    // -1, which then goes into the login timing as it stands.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may itself hold spaces or ')', so the fields are
    // split only after the last ')'; skipping ") " makes index 0 the third field of the line, so
    // index 19 is field 22, the start time in clock ticks since boot.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec now{};
    // CLOCK_BOOTTIME counts from boot, the same base as the start ticks, so the two can be
    // subtracted.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    // Ticks become milliseconds through the tick rate: with 100 ticks a second, a start at 12345
    // ticks is 123450 ms after boot, and a clock reading of 123900 ms gives 450 ms since the
    // process started.
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The demo device's machine number is 6200000000000017; the program keeps characters 5 to 16.
const QString kExpectedMachineNo = QStringLiteral("000000000017");
// Both goals only appear in the printed summary; the bench does not fail when a median is over its
// goal.
constexpr double kStartupGoalMs = 500;
constexpr double kConnectGoalMs = 200;

// Stands in for the program's dialog runner: only the login window, found by its object name, is
// answered automatically, and every other dialog runs modally as usual.
class TimingDialogs final : public talvane::DialogRunner {
  public:
    double loginShownMs = -1;
    QElapsedTimer sinceAccept;
    QString password;

    int run(QDialog& dialog) override
    {
        if (dialog.objectName() != QLatin1String("frmlog"))
            return dialog.exec();
        dialog.show();
        // Lets the show event be handled before the clock is read, so the login time covers the
        // window actually appearing.
        QCoreApplication::processEvents();
        loginShownMs = msSinceProcessStart();
        dialog.findChild<QLineEdit*>(QStringLiteral("edtpassword"))->setText(password);
        dialog.findChild<QAbstractButton*>(QStringLiteral("BitBtn1"))->click();
        // The connect timer starts only once the click has returned, so the work done inside the
        // click handler is not part of the connect time.
        sinceAccept.start();
        return dialog.result();
    }
};

// Runs in a re-launched process: it builds the same services the program wires up, starts the
// program, waits for the device link, and prints "loginShownMs connectedMs" on one line for the
// parent to parse.
int child(const QString& folder, const QString& password)
{
    // QApplication keeps references to argc and argv, so they must stay alive for as long as the
    // application exists.
    int argc = 1;
    char name[] = "talvane";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    talvane::QtPromptService prompt;
    TimingDialogs dialogs;
    dialogs.password = password;
    talvane::QtAppControl control;
    talvane::VarnoxDevice device;
    device.setSettingsFile(talvane::declareIniPath(folder));
    talvane::Tdata data(folder);
    talvane::PrintService printing(folder, prompt, dialogs);
    talvane::ReportEngine reports(printing, prompt, dialogs);
    talvane::AppServices services{prompt, dialogs, control, device, data, printing, reports};
    talvane::Session session(prompt);
    talvane::WindowRegistry windows;
    talvane::registerWindows(windows);
    talvane::TMainForm main(services, session, windows);
    if (!talvane::startProgram(services, session, main))
        return 1;
    QElapsedTimer wait;
    wait.start();
    // Pumps events in 5 ms slices for up to 10 s; a link that never connects is caught by the
    // machine-number check below.
    while (!session.connected() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 connectedMs = dialogs.sinceAccept.elapsed();
    if (session.machineNo() != kExpectedMachineNo) {
        std::fprintf(stderr, "not connected (machine number '%s')\n", qPrintable(session.machineNo()));
        return 1;
    }
    std::printf("%.1f %lld\n", dialogs.loginShownMs, static_cast<long long>(connectedMs));
    return 0;
}

// The vector is taken by value, so sorting leaves the caller's copy alone; for an even count the
// upper middle is used, e.g. 4 values give index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the spread of one measure and returns its median.
double summarise(const char* name, const std::vector<double>& values, double goalMs)
{
    const double m = median(values);
    std::printf("%s: median of %zu runs %.1f ms, max %.1f ms, goal under %.0f ms\n", name, values.size(), m,
                *std::max_element(values.begin(), values.end()), goalMs);
    return m;
}

bool prepare(const QString& folder, const QString& password, const QString& link)
{
    taldb::ConnectionSpec spec;
    spec.dataSource = folder + QStringLiteral("/talvane.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(spec.dataSource);
        // A non-empty result from createSchema or addOperator means an error, and either one makes
        // the preparation fail.
        if (!db.open() || taldb::createSchema(db) || taldb::addOperator(db, 1, QStringLiteral("管理员"), password, 1))
            return false;
        db.close();
    }
    // The connection is removed only after the scope above has destroyed its handle; otherwise Qt
    // would report the connection as still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    const talvane::IniFile config(talvane::configIniPath(folder));
    const talvane::IniFile ports(talvane::declareIniPath(folder));
    return config.write(QString::fromUtf8(talvane::kConfigSection), QString::fromUtf8(talvane::kConfigKey),
                        taldb::buildConnectionString(spec)) &&
           ports.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")) &&
           ports.write(QStringLiteral("ports"), QStringLiteral("com1"), link);
}

} // namespace

int main(int argc, char** argv)
{
    // The parent re-runs this binary with "--child FOLDER PASSWORD" for each round.
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    // atoi gives 0 for text that is not a number, so the check below rejects it along with
    // negative counts.
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
    if ((argc != 2 && argc != 3) || rounds < 1) {
        std::fprintf(stderr, "usage: talvane_startup_bench DEVSIM_PATH [ROUNDS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    devsim::testing::TempDir simDir;
    devsim::testing::DevsimProcess devsim(argv[1], simDir.path(), {"--fresh"});
    const QString password = QStringLiteral("bench-pass");
    if (!dir.isValid() || !devsim.started() ||
        !prepare(dir.path(), password, QString::fromStdString(devsim.linkPath()))) {
        std::fprintf(stderr, "talvane_startup_bench: could not prepare the database or start devsim\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a display, the children use the offscreen platform so they can still create their
    // windows.
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::vector<double> toLogin;
    std::vector<double> toConnected;
    for (int round = 0; round < rounds; ++round) {
        QProcess run;
        run.setProcessChannelMode(QProcess::SeparateChannels);
        run.setProcessEnvironment(env);
        // A new process each round makes the login time include process launch; the database and
        // devsim are shared by every round.
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path(), password});
        if (!run.waitForFinished(60000) || run.exitCode() != 0) {
            std::fprintf(stderr, "round %d failed: %s\n", round, run.readAllStandardError().constData());
            return 1;
        }
        // simplified() strips the trailing newline, so the line splits cleanly into the two
        // numbers the child printed.
        const QList<QByteArray> fields = run.readAllStandardOutput().simplified().split(' ');
        toLogin.push_back(fields.value(0).toDouble());
        toConnected.push_back(fields.value(1).toDouble());
    }
    const double login = summarise("startup_to_login", toLogin, kStartupGoalMs);
    const double connected = summarise("login_to_connected", toConnected, kConnectGoalMs);
    std::printf("BENCH startup_to_login_ms %.1f ms\n", login);
    std::printf("BENCH login_to_connected_ms %.1f ms\n", connected);
    return 0;
}
