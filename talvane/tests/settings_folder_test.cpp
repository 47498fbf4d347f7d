// Where the program keeps its INI files and finds its read-only files: beside the executable in the build tree or
// an unpacked copy, in the user's settings folder and <prefix>/share/talvane once installed.

#include "core/data_module.h"
#include "core/ini_file.h"
#include "install_layout.h"
#include "printing/print_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig()));
    }
    void TearDown() override
    {
        if (!program.isEmpty())
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (savedXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedXdg);
    }

    QString userConfig() const { return root.filePath(QStringLiteral("home/.config")); }
    QString userTalvane() const { return QDir(userConfig()).filePath(QStringLiteral("talvane")); }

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
