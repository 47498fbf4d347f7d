// SPDX-License-Identifier: MIT
// The link settings of "delcare.ini": how they are read, and that the real facade hands them to the library
// at each connect, against the devsim program's USB stand-in.
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/varnox_device.h"
#include "devsim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// Truncate makes each write replace the whole file, so no text from an earlier case is left
// behind.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Each case stands alone: case-insensitive section and key names are accepted, as are padded
// numbers and the limits 0 and 5000, while -1, 5001, "abc", "1.5", "fast" and maxkb=0 each count
// as one problem and keep their default. In the last case, poll=1.5 alone falls back to 80 while
// 20 and 2 are kept. The driver case shows the other pauses staying at 100, 80 and 10, and a
// relative trace path resolving beside the ini file.
TEST(LinkSettings, ReadsKeysAndIgnoresBadValuesForTheirDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("delcare.ini"));
    const UsbTimingSetting defaults;
    struct Case {
        const char* name;
        QByteArray text;
        UsbTimingSetting usb;
        TraceSetting trace;
        int problems;
    };
    const Case cases[] = {
        {"no file", {}, defaults, {}, 0},
        {"the port alone", "[comset]\nvalue=com1\n", defaults, {}, 0},
        {"driver and a trace beside the file",
         "[USB]\nwait=driver\n[trace]\nfile=logs/../device.trace\nmaxkb=64\n",
         {true, 100, 80, 10},
         {dir.filePath(QStringLiteral("device.trace")), 64},
         0},
        {"pauses at their limits, names in any case",
         "[usb]\nWAIT=Pauses\nbeforewrite=0\npoll= 5000 \nbeforeanswer=3\n",
         {false, 0, 5000, 3},
         {},
         0},
        {"an absolute trace path",
         "[trace]\nfile=/var/tmp/x.trace\n",
         defaults,
         {QStringLiteral("/var/tmp/x.trace"), 0},
         0},
        {"every value bad",
         "[USB]\nwait=fast\nbeforewrite=-1\npoll=abc\nbeforeanswer=5001\n[trace]\nmaxkb=0\n",
         defaults,
         {},
         5},
        {"one bad pause among good ones",
         "[USB]\nbeforewrite=20\npoll=1.5\nbeforeanswer=2\n",
         {false, 20, 80, 2},
         {},
         1},
    };
    for (const Case& c : cases) {
        // The file is removed first so the "no file" case really has none.
        QFile::remove(ini);
        if (!c.text.isEmpty())
            writeText(ini, c.text);
        const LinkSettings s = readLinkSettings(IniFile(ini));
        EXPECT_EQ(s.usb, c.usb) << c.name;
        EXPECT_EQ(s.trace, c.trace) << c.name << ": " << s.trace.file.toStdString();
        EXPECT_EQ(s.problems.size(), c.problems) << c.name << ": " << s.problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LinkSettings, ReadsThePortAndThePortMapAndWritesThePort)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The empty com9 line checks that a key with no value is dropped from the map rather than
    // mapped to an empty path.
    writeText(declareIniPath(dir.path()), "[comset]\nvalue=com2\n[ports]\ncom2=/dev/ttyUSB0\ncom9=\n");
    const LinkSettings s = readLinkSettings(dir.path());
    EXPECT_EQ(s.port, QStringLiteral("com2"));
    EXPECT_EQ(s.ports, (QMap<QString, QString>{{"com2", "/dev/ttyUSB0"}})) << "an empty line maps nothing";

    // Writing the port must rewrite only the [comset] value; the check below shows the [ports] map
    // survives it.
    ASSERT_TRUE(writeDevicePort(dir.path(), QStringLiteral("usb")));
    EXPECT_EQ(readDevicePort(dir.path()), QStringLiteral("usb"));
    EXPECT_EQ(readLinkSettings(dir.path()).ports.value(QStringLiteral("com2")), QStringLiteral("/dev/ttyUSB0"))
        << "writing the port keeps the map";
    QTemporaryDir empty;
    // The empty directory has no ini file, so the second argument comes back as the fallback.
    EXPECT_EQ(readDevicePort(empty.path(), QStringLiteral("usb")), QStringLiteral("usb"));
}

// Milliseconds that `count` get_machine_infCmd take through the facade; -1 when one fails.
qint64 machineInfoTime(VarnoxDevice& device, int count)
{
    // Timing covers the whole loop; the first exchange whose code is not 1 ends it with -1.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        if (device.exchange(QStringLiteral("get_machine_infCmd"), {}).code != 1)
            return -1;
    return t.elapsed();
}

TEST(LinkSettings, TheFacadePassesThemAtEachConnect)
{
    devsim::testing::TempDir simDir;
    devsim::testing::DevsimProcess sim(DEVSIM_BINARY, simDir.path(), {"--fresh"}, devsim::testing::LinkKind::Usb);
    ASSERT_TRUE(sim.started());
    // The environment variable points the library at the simulator's USB link instead of a real
    // device.
    qputenv("VARNOX_USB_PATHS", QByteArray::fromStdString(sim.linkPath()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("delcare.ini"));
    const QString trace = dir.filePath(QStringLiteral("device.trace"));
    VarnoxDevice device;
    device.setSettingsFile(ini);
    auto connect = [&] { return device.exchange(QStringLiteral("device_onlineCmd"), {QStringLiteral("usb")}).code; };

    // Settings are changed only by rewriting the file; the facade picks them up at the next
    // connect.
    writeText(ini, "[comset]\nvalue=usb\n[USB]\nwait=driver\n[trace]\nfile=device.trace\n");
    ASSERT_EQ(connect(), 1);
    const qint64 driver = machineInfoTime(device, 10);
    EXPECT_GE(driver, 0);
    // 10 commands in under 400 ms, 40 ms each, is only possible without the fixed pauses.
    EXPECT_LT(driver, 10 * 40) << "waiting on the driver, a command takes a few ms";
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    // One trace line per command is expected, so 10 lines after 10 calls.
    EXPECT_EQ(lines.count("| cmd 0x37 get_machine_infCmd"), 10) << lines.toStdString();
    EXPECT_TRUE(lines.contains(" usb:/")) << lines.toStdString();
    // The trace file must not be readable by group or others.
    EXPECT_FALSE(file.permissions().testAnyFlags(QFileDevice::ReadOther | QFileDevice::ReadGroup));
    file.close();

    // Without the settings the next connect goes back to the pauses and ends the trace.
    writeText(ini, "[comset]\nvalue=usb\n");
    ASSERT_EQ(connect(), 1);
    const qint64 pauses = machineInfoTime(device, 2);
    // 2 commands taking at least 220 ms means about 110 ms of pauses each.
    EXPECT_GE(pauses, 2 * 110) << "the fixed pauses are back";
    // An unchanged trace size shows that nothing was written during the second connect.
    EXPECT_EQ(QFileInfo(trace).size(), lines.size()) << "the settings are read before the greeting: none traced";
}

} // namespace
