// Measures talvane's start-up against a real device link:
//   BENCH startup_to_login_ms    process start to the login window shown
//   BENCH login_to_connected_ms  login accepted to the machine number read
//
//   talvane_startup_bench DEVSIM_PATH
// The bench prepares a fresh database and a fresh unpaced devsim on a pseudo-terminal, then runs itself again as
// a new process that starts talvane's real start-up (data module, login window, main window, varnox facade).

#include "connection_string.h"
#include "data_module.h"
#include "ini_file.h"
#include "main_form.h"
#include "qt_services.h"
#include "schema.h"
#include "startup.h"
#include "varnox_device.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from the kernel's start time of the process.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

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
        QCoreApplication::processEvents();
        loginShownMs = msSinceProcessStart();
        dialog.findChild<QLineEdit*>(QStringLiteral("edtpassword"))->setText(password);
        dialog.findChild<QAbstractButton*>(QStringLiteral("BitBtn1"))->click();
        sinceAccept.start();
        return dialog.result();
    }
};

int child(const QString& folder, const QString& password)
{
    int argc = 1;
    char name[] = "talvane";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    talvane::QtPromptService prompt;
    TimingDialogs dialogs;
    dialogs.password = password;
    talvane::QtAppControl control;
    talvane::VarnoxDevice device;
    talvane::Tdata data(folder);
    talvane::AppServices services{prompt, dialogs, control, device, data};
    talvane::TMainForm main(services);
    if (!talvane::startProgram(services, main))
        return 1;
    QElapsedTimer wait;
    wait.start();
    while (!main.state().connected() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("BENCH startup_to_login_ms %.1f\n", dialogs.loginShownMs);
    if (main.state().connected())
        std::printf("BENCH login_to_connected_ms %lld\n", static_cast<long long>(dialogs.sinceAccept.elapsed()));
    else
        std::printf("BENCH login_to_connected_ms n/a (the device did not give a machine number)\n");
    return 0;
}

bool prepare(const QString& folder, const QString& password)
{
    taldb::ConnectionSpec spec;
    spec.dataSource = folder + QStringLiteral("/talvane.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(spec.dataSource);
        if (!db.open() || taldb::createSchema(db, taldb::Engine::SQLite) ||
            taldb::addOperator(db, 1, QStringLiteral("管理员"), password, 1))
            return false;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    const talvane::IniFile config(talvane::configIniPath(folder));
    const talvane::IniFile ports(talvane::declareIniPath(folder));
    return config.write(QString::fromUtf8(talvane::kConfigSection), QString::fromUtf8(talvane::kConfigKey),
                        taldb::buildConnectionString(spec)) &&
           ports.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")) &&
           ports.write(QStringLiteral("ports"), QStringLiteral("com1"), folder + QStringLiteral("/com1"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvane_startup_bench DEVSIM_PATH\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString password = QStringLiteral("bench-pass");
    if (!dir.isValid() || !prepare(dir.path(), password))
        return 1;
    QProcess devsim;
    devsim.start(QString::fromLocal8Bit(argv[1]),
                 {QStringLiteral("--pty"), dir.filePath(QStringLiteral("com1")), QStringLiteral("--fresh"),
                  QStringLiteral("--state"), dir.filePath(QStringLiteral("devsim.json"))});
    for (int i = 0; i < 100 && !QFile::exists(dir.filePath(QStringLiteral("com1"))); ++i)
        QThread::msleep(20);
    QProcess bench;
    bench.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    bench.setProcessEnvironment(env);
    bench.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path(), password});
    bench.waitForFinished(60000);
    devsim.terminate();
    devsim.waitForFinished(5000);
    return bench.exitCode();
}
