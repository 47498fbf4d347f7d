// SPDX-License-Identifier: MIT
// The application log (secrets blanked, the file rotated) and the diagnostics archive of the help menu, written
// through its window and read back with the system's tar.
#include "core/app_log.h"
#include "core/ini_file.h"
#include "core/port_access.h"
#include "diagnostics/diagnostics_form.h"
#include "diagnostics/tar_writer.h"
#include "migrations.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Each case runs one line through withoutSecrets: the value after the password key becomes "***"
// whether it is bare, quoted with spaces around "=", or in the "Database Password=...;" form that
// ends at the semicolon. The key matches in any case ("PASSWORD"), the rest of the line is kept,
// and a line without the key comes back unchanged.
TEST(AppLog, BlanksPasswordsOutOfEveryLine)
{
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"host=db password=hunter2 dbname=shop", "host=db password=*** dbname=shop"},
        {"host=db password = 'two words' user=u", "host=db password = *** user=u"},
        {"Data Source=x;Jet OLEDB:Database Password=hunter2;Mode",
         "Data Source=x;Jet OLEDB:Database Password=***;Mode"},
        {"PASSWORD=hunter2", "PASSWORD=***"},
        {"no secret here", "no secret here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutSecrets(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;
}

// An unreadable or missing file yields an empty array, so a later contains() check is simply false
// instead of failing the test here.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log is installed with a 4096-byte limit, then gets 200 lines of 200 characters, about 40 KB
// before prefixes and roughly ten times the limit. That is enough rotations to fill every
// generation from 1 to kLogGenerations, and the test checks that none past that is kept.
TEST(AppLog, WritesCategoriesToAFileThatIsRotatedBeforeItGrowsLarge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(installApplicationLog(dir.path(), 4096));
    // The secret is written first, so it can only sit in the oldest rotated file or be dropped;
    // the loop at the end checks the live file and every generation for it.
    qCWarning(lcDatabase) << "opening failed for password=hunter2";
    const QString line(200, u'x');
    for (int i = 0; i < 200; ++i)
        qCInfo(lcDevice).noquote() << line;
    removeApplicationLog();

    const QString log = logFilePath(dir.path());
    for (int n = 1; n <= kLogGenerations; ++n)
        EXPECT_TRUE(QFile::exists(QStringLiteral("%1.%2").arg(log).arg(n))) << "generation " << n;
    EXPECT_FALSE(QFile::exists(QStringLiteral("%1.%2").arg(log).arg(kLogGenerations + 1)));
    // After the last rotation the live file stays within the limit given at installation.
    EXPECT_LE(QFileInfo(log).size(), 4096);
    EXPECT_TRUE(readFile(log).contains("I talvane.device: xxxx"));
    for (int n = 0; n <= kLogGenerations; ++n)
        EXPECT_FALSE(readFile(n == 0 ? log : QStringLiteral("%1.%2").arg(log).arg(n)).contains("hunter2"));
}

// A program folder of its own (the build-tree layout) with its settings, a log, a device trace and a database.
class DiagnosticsExport : public ::testing::Test {
  protected:
    // XDG_STATE_HOME is pointed into the temporary folder before logFolder() is built, and its old
    // value is kept for TearDown. The stored connection string carries a password, so the archive
    // test can check that it is blanked.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedState_ = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("state"))));
        ASSERT_TRUE(QDir().mkpath(logFolder()));
        QFile log(logFilePath(logFolder()));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("2026-12-13T09:00:00.000 W talvane.device: the port did not answer\n");
        log.close();
        QFile trace(dir_.filePath(QStringLiteral("device.trace")));
        ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
        trace.write("-> 1b 10 02 get_machine_infCmd\n");
        trace.close();
        const IniFile declare(declareIniPath(dir_.path()));
        ASSERT_TRUE(declare.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")));
        ASSERT_TRUE(declare.write(QStringLiteral("trace"), QStringLiteral("file"), QStringLiteral("device.trace")));
        const QString connection = sqliteConnectionString(createSqliteDatabase(dir_));
        // The stored string gets a Jet-style password so config.ini in the archive must show
        // "Password=***;"; the database itself opens with the plain string.
        ASSERT_TRUE(t_.data.storeConnectionString(connection + QStringLiteral("Jet OLEDB:Database Password=hunter2;")));
        ASSERT_EQ(t_.data.open(connection), std::nullopt);
    }
    void TearDown() override
    {
        // qgetenv gives a null array for an unset variable, so an unset variable is removed again
        // rather than set to an empty value.
        if (savedState_.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", savedState_);
    }

    // Presses "导出" with the mouse and answers the file choice with path.
    void exportTo(const QString& path)
    {
        // The file path is queued before the click, so the file choice that the click raises is
        // answered with it; the window is destroyed when this call returns.
        Tfrm_diagnostics window(t_.services, t_.session);
        window.show();
        t_.prompt.files.push_back(path);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    QByteArray savedState_;
};

TEST_F(DiagnosticsExport, OneArchiveHoldsVersionsLogTraceSettingsAndTheDatabaseCheck)
{
    const QString archive = dir_.filePath(QStringLiteral("diag.tar"));
    exportTo(archive);
    ASSERT_EQ(t_.prompt.messages, QStringList{QStringLiteral("诊断信息已导出到\n%1").arg(archive)});

    const QString out = dir_.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess tar;
    // The system's tar unpacks the archive, so a malformed archive fails here with tar's error
    // output in the message.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), out});
    ASSERT_TRUE(tar.waitForFinished(10000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();

    const auto file = [&](const char* name) { return readFile(QDir(out).filePath(QString::fromLatin1(name))); };
    // TALVANE_VERSION is pasted into the string literal, so the first line must name this build's
    // version exactly.
    EXPECT_TRUE(file("versions.txt").startsWith("talvane " TALVANE_VERSION "\n"));
    EXPECT_TRUE(file("log/talvane.log").contains("the port did not answer"));
    EXPECT_EQ(file("device-trace.txt"), QByteArray("-> 1b 10 02 get_machine_infCmd\n"));
    EXPECT_TRUE(file("settings/user/delcare.ini").contains("com1"));
    const QByteArray config = file("settings/user/config.ini");
    EXPECT_TRUE(config.contains("Password=***;")) << config.toStdString();
    const QByteArray database = file("database.txt");
    EXPECT_TRUE(database.contains("driver: QSQLITE")) << database.toStdString();
    EXPECT_TRUE(database.contains(
        QStringLiteral("schema version: %1 (this program: %1)\n").arg(taldb::kSchemaVersion).toUtf8()))
        << database.toStdString();
    EXPECT_TRUE(database.contains("integrity check: ok\n")) << database.toStdString();
    EXPECT_TRUE(database.contains("tb_bill")) << database.toStdString();
    // Scanning the raw archive checks every member at once (settings, log and database report) for
    // the unblanked password.
    EXPECT_FALSE(readFile(archive).contains("hunter2"));
}

// A 16 KiB tmpfs cannot hold the 64 KiB trace, so the export must fail with exactly one message
// starting "磁盘已满" and leave no archive file behind.
TEST_F(DiagnosticsExport, AFullDiskIsNamedAndLeavesNoHalfArchive)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system that fills up needs root";
    const QString mountPoint = dir_.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray target = QFile::encodeName(mountPoint);
    if (mount("tmpfs", target.constData(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "this machine allows no tmpfs mount here";
    // The guard unmounts on every way out of the test, including the early return of a failed
    // ASSERT.
    struct Unmount {
        QByteArray target;
        ~Unmount() { umount(target.constData()); }
    } unmount{target};

    const QString archive = QDir(mountPoint).filePath(QStringLiteral("diag.tar"));
    // A trace larger than the whole file system.
    QFile trace(dir_.filePath(QStringLiteral("device.trace")));
    ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
    trace.write(QByteArray(64 * 1024, 'x'));
    trace.close();
    exportTo(archive);
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_TRUE(t_.prompt.messages[0].startsWith(QStringLiteral("磁盘已满"))) << t_.prompt.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(archive));
}

// VARNOX_COM3 overrides where com3 leads; without an override com2 leads to /dev/ttyS1, a name
// without a number gives no path, and a node that does not exist gives an empty hint.
TEST(PortAccess, PortNamesLeadToTheNodesTheLibraryOpens)
{
    qputenv("VARNOX_COM3", "/tmp/pty-of-com3");
    EXPECT_EQ(portDevicePaths(QStringLiteral("com3")), QStringList{QStringLiteral("/tmp/pty-of-com3")});
    // Unset at once so the override cannot leak into later tests.
    qunsetenv("VARNOX_COM3");
    EXPECT_EQ(portDevicePaths(QStringLiteral("com2")), QStringList{QStringLiteral("/dev/ttyS1")});
    EXPECT_EQ(portDevicePaths(QStringLiteral("comx")), QStringList{});
    EXPECT_EQ(nodeAccessHint(QStringLiteral("/nonexistent/node")), QString()) << "a missing node is another fault";
}

// A node of group dialout, mode 0660, as a clerk outside the group sees it: the hint names the group to join.
TEST(PortAccess, AClerkOutsideTheNodesGroupIsToldWhichGroupToJoin)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a node to another group and taking a clerk's identity need root";
    const group* dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout on this machine";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir creates its folder with mode 0700; 0755 lets the unprivileged child reach the
    // node inside it.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString node = dir.filePath(QStringLiteral("ttyS9"));
    QFile(node).open(QIODevice::WriteOnly);
    const QByteArray path = QFile::encodeName(node);
    ASSERT_EQ(chown(path.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(path.constData(), 0660), 0);
    EXPECT_EQ(nodeAccessHint(node), QString()) << "root may open it";

    // The child sends its hint through the pipe because it runs as another user in a separate
    // process; the parent reads until end of file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The clerk: user and group nobody, in no other group.
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        const QByteArray hint = dropped ? nodeAccessHint(node).toUtf8() : QByteArray("could not drop root");
        (void)!write(fds[1], hint.constData(), static_cast<size_t>(hint.size()));
        // _exit leaves the forked copy without running the test framework's or Qt's exit handlers
        // and destructors a second time.
        _exit(0);
    }
    // Closing the parent's write end lets read() see end of file once the child has exited;
    // otherwise the loop would block.
    close(fds[1]);
    QByteArray hint;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        hint.append(buffer, n);
    close(fds[0]);
    // Reaps the child so it does not stay behind as a zombie.
    waitpid(child, nullptr, 0);
    const QString text = QString::fromUtf8(hint);
    EXPECT_TRUE(text.contains(node)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("加入 dialout 组"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("重新登录"))) << text.toStdString();
}

} // namespace
