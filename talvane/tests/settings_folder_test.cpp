// SPDX-License-Identifier: MIT
// Where the program keeps its INI files and finds its read-only files: beside the executable in the build tree or
// an unpacked copy, in the user's settings folder and <prefix>/share/talvane once installed.

#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "install_layout.h"
#include "printing/print_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace talvane;

namespace {

const QString kConnection = QStringLiteral("Provider = MicroSoft.jet.OLEDB.4.0;Persist Security Info = False;"
                                           "Data Source=/srv/shop.db;Mode = ReadWrite;Jet OLEDB:Database Password=;");

// A scratch root with a program folder in one of three layouts and XDG_CONFIG_HOME pointing into it.
class SettingsFolderTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        savedXdg = qgetenv("XDG_CONFIG_HOME");
        savedXdgDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(machineConfig()));
    }
    void TearDown() override
    {
        if (!program.isEmpty())
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (savedXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedXdg);
        if (savedXdgDirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", savedXdgDirs);
    }

    QString userConfig() const { return root.filePath(QStringLiteral("home/.config")); }
    QString userTalvane() const { return QDir(userConfig()).filePath(QStringLiteral("talvane")); }
    // Stands for /etc/xdg.
    QString machineConfig() const { return root.filePath(QStringLiteral("etc/xdg")); }

    // <root>/build/bin: the build tree.
    QString buildTree()
    {
        program = root.filePath(QStringLiteral("build/bin"));
        EXPECT_TRUE(QDir().mkpath(program));
        return program;
    }
    // <root>/usr/bin beside <root>/usr/share/talvane: an installation, writable here as /usr/bin is for root.
    QString installed()
    {
        program = root.filePath(QStringLiteral("usr/bin"));
        EXPECT_TRUE(QDir().mkpath(program));
        EXPECT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("usr/share/talvane"))));
        return program;
    }
    // A folder of its own that the user cannot write.
    QString readOnly()
    {
        program = root.filePath(QStringLiteral("opt/talvane"));
        EXPECT_TRUE(QDir().mkpath(program));
        EXPECT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        return program;
    }

    QTemporaryDir root;
    QString program;
    QByteArray savedXdg;
    QByteArray savedXdgDirs;
};

TEST_F(SettingsFolderTest, BuildTreeKeepsBothFilesBesideTheProgram)
{
    const QString folder = buildTree();
    const Tdata data(folder);
    ASSERT_TRUE(data.storeConnectionString(kConnection));
    ASSERT_TRUE(IniFile(declareIniPath(folder))
                    .write(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), QStringLiteral("com3")));

    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("config.ini"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("delcare.ini"))));
    EXPECT_FALSE(QFileInfo::exists(userTalvane()));
    EXPECT_EQ(data.storedConnectionString(), kConnection);
}

// The user's folder does not exist yet: the first save creates it, and every later read finds the values there,
// under the same file names and sections.
void expectKeptInUserFolder(const QString& folder, const QString& userFolder)
{
    const Tdata data(folder);
    ASSERT_TRUE(data.storeConnectionString(kConnection));
    ASSERT_TRUE(IniFile(declareIniPath(folder))
                    .write(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), QStringLiteral("usb")));

    EXPECT_EQ(configIniPath(folder), QDir(userFolder).filePath(QStringLiteral("config.ini")));
    EXPECT_EQ(declareIniPath(folder), QDir(userFolder).filePath(QStringLiteral("delcare.ini")));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("config.ini"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("delcare.ini"))));
    EXPECT_EQ(IniFile(QDir(userFolder).filePath(QStringLiteral("config.ini")))
                  .read(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey)),
              kConnection);
    EXPECT_EQ(IniFile(QDir(userFolder).filePath(QStringLiteral("delcare.ini")))
                  .read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey)),
              QStringLiteral("usb"));
    EXPECT_EQ(Tdata(folder).storedConnectionString(), kConnection);
}

TEST_F(SettingsFolderTest, InstalledProgramKeepsItsFilesInTheUsersFolderEvenWhenItCouldWriteBesideItself)
{
    expectKeptInUserFolder(installed(), userTalvane());
}

TEST_F(SettingsFolderTest, ProgramInAFolderItCannotWriteKeepsItsFilesInTheUsersFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any folder; the installed case covers the user's folder";
    expectKeptInUserFolder(readOnly(), userTalvane());
}

// The machine's file sets the port and the database for every user; a user's own value wins, and saving a setting
// writes the user's file only.
TEST_F(SettingsFolderTest, InstalledProgramReadsWhatTheUserHasNotSetFromTheMachinesSettings)
{
    const QString folder = installed();
    const QString machineDeclare = QDir(machineConfig()).filePath(QStringLiteral("talvane/delcare.ini"));
    const IniFile machine(machineDeclare);
    ASSERT_TRUE(machine.write(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), QStringLiteral("usb")));
    ASSERT_TRUE(machine.write(QStringLiteral("ports"), QStringLiteral("com1"), QStringLiteral("/dev/ttyS4")));
    ASSERT_TRUE(IniFile(QDir(machineConfig()).filePath(QStringLiteral("talvane/config.ini")))
                    .write(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey), kConnection));

    const IniFile declare(declareIniPath(folder));
    EXPECT_EQ(declare.read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey)), QStringLiteral("usb"));
    EXPECT_EQ(Tdata(folder).storedConnectionString(), kConnection);

    ASSERT_TRUE(
        declare.write(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey), QStringLiteral("com1")));
    EXPECT_EQ(declare.read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey)), QStringLiteral("com1"));
    EXPECT_EQ(declare.read(QStringLiteral("ports"), QStringLiteral("com1")), QStringLiteral("/dev/ttyS4"));
    EXPECT_EQ(declare.keys(QStringLiteral("ports")), QStringList{QStringLiteral("com1")});
    EXPECT_EQ(machine.read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey)), QStringLiteral("usb"));

    // A program run from its own folder keeps to the files beside it.
    const QString build = buildTree();
    EXPECT_EQ(IniFile(declareIniPath(build)).read(QString::fromLatin1(kPortSection), QString::fromLatin1(kPortKey)),
              QString());
}

// A save onto a full file system fails and leaves the old file whole, rather than truncating it half written.
TEST(IniFileOnAFullDisk, FailedSaveKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system that fills up needs root";
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const QByteArray target = QFile::encodeName(mountPoint.path());
    if (mount("tmpfs", target.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "this machine allows no tmpfs mount here: " << std::strerror(errno);
    struct Unmount {
        QByteArray target;
        ~Unmount() { umount(target.constData()); }
    } unmount{target};

    const IniFile ini(QDir(mountPoint.path()).filePath(QStringLiteral("config.ini")));
    const QString before = QStringLiteral("Provider = SQLite;Data Source=/srv/shop.db;Mode = ReadWrite;");
    ASSERT_TRUE(ini.write(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey), before));
    QFile filler(QDir(mountPoint.path()).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    EXPECT_FALSE(ini.write(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey), QString(8192, u'y')));
    EXPECT_EQ(ini.read(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey)), before);
}

TEST_F(SettingsFolderTest, RelativePrintFolderIsTakenFromTheSettingsFolder)
{
    const QString folder = installed();
    ASSERT_TRUE(
        IniFile(configIniPath(folder))
            .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), QStringLiteral("pdf")));
    EXPECT_EQ(configuredPrintFolder(folder), QDir(userTalvane()).filePath(QStringLiteral("pdf")));
}

TEST_F(SettingsFolderTest, ReadOnlyFilesComeFromShareWhenInstalledAndFromBesideTheProgramOtherwise)
{
    const QString build = buildTree();
    EXPECT_EQ(taldb::dataFilePath(build, QStringLiteral("report")), QDir(build).filePath(QStringLiteral("report")));

    const QString bin = installed();
    // Not shipped in share (yet): beside the program, as before.
    EXPECT_EQ(taldb::dataFilePath(bin, QStringLiteral("cool.gif")), QDir(bin).filePath(QStringLiteral("cool.gif")));
    const QString share = root.filePath(QStringLiteral("usr/share/talvane"));
    ASSERT_TRUE(QDir(share).mkdir(QStringLiteral("report")));
    EXPECT_EQ(taldb::dataFilePath(bin, QStringLiteral("report")), QDir(share).filePath(QStringLiteral("report")));
}

} // namespace
