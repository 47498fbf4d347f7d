// SPDX-License-Identifier: MIT
// The detail dialog "申报明细" and its export files. The files are read back with a reader of their own here
// (hex digits of the packed fields, big-endian counts, the check byte), never with the writers' code.
#include "app/command_table.h"
#include "app/window_catalog.h"
#include "core/varnox_device.h"
#include "core/window_registry.h"
#include "devsim_process.h"
#include "issuing/invoice_record.h"
#include "reporting/detail_export.h"
#include "reporting/detail_form.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

const QString kMachine = QStringLiteral("6200000000000017");

// --- An independent reading of the export files ---------------------------------------------------------

QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }
// Reads two bytes as one unsigned big-endian count, so bytes 0x01 0x2c give 300. The caller must
// keep at + 1 inside the array.
int be16(const QByteArray& b, qsizetype at)
{
    return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
// XORs every byte of the record, including its last (check) byte, so the result is zero exactly
// when the check byte equals the XOR of all the bytes before it. An empty record also passes.
bool xorsToZero(const QByteArray& record)
{
    unsigned char x = 0;
    for (const char c : record)
        x ^= static_cast<unsigned char>(c);
    return x == 0;
}

// One 31-byte detail index record, decoded field by field. The counts start at -1 so that a record
// never filled in cannot equal one that was read. The defaulted == compares every field, which
// lets EXPECT_EQ compare whole records.
struct DetailIndex {
    QString machine, start, end, name;
    int count = -1, present = -1, countAgain = -1;
    bool checked = false;
    bool operator==(const DetailIndex&) const = default;
};
// Lets gtest print a mismatching record in full, with the check-byte result spelled out instead of
// a bare bool.
std::ostream& operator<<(std::ostream& os, const DetailIndex& r)
{
    return os << r.machine.toStdString() << ' ' << r.start.toStdString() << ' ' << r.end.toStdString() << ' ' << r.count
              << ' ' << r.name.toStdString() << ' ' << r.present << ' ' << r.countAgain
              << (r.checked ? " xor ok" : " xor BAD");
}
// One 25-byte daily index record: the same period fields and a file name, but no counts.
struct DailyIndex {
    QString machine, start, end, name;
    bool checked = false;
    bool operator==(const DailyIndex&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DailyIndex& r)
{
    return os << r.machine.toStdString() << ' ' << r.start.toStdString() << ' ' << r.end.toStdString() << ' '
              << r.name.toStdString() << (r.checked ? " xor ok" : " xor BAD");
}

// A file that cannot be opened reads as "<missing>", not as an empty array. A comparison with
// QByteArray() therefore passes only if the file exists and is empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Record layout: bytes 0-7 machine, 8-11 start date, 12-15 end date, 16-17 record count, 18-25
// data file name (eight Latin-1 characters), 26-27 present flag, 28-29 the count again, and 30 the
// check byte. That adds up to 31.
std::vector<DetailIndex> detailIndex(const QString& folder)
{
    const QByteArray all = readFile(folder + QStringLiteral("/mxsy.bin"));
    // EXPECT rather than ASSERT, so the whole records are still decoded and compared. A missing
    // file gives the nine bytes of "<missing>", which fails here and then yields no records.
    EXPECT_EQ(all.size() % 31, 0) << "mxsy.bin holds " << all.size() << " bytes";
    std::vector<DetailIndex> out;
    // The bound at + 31 <= size stops before a trailing partial record, which the size check above
    // has already reported.
    for (qsizetype at = 0; at + 31 <= all.size(); at += 31) {
        const QByteArray r = all.mid(at, 31);
        out.push_back({hexOf(r.mid(0, 8)), hexOf(r.mid(8, 4)), hexOf(r.mid(12, 4)), QString::fromLatin1(r.mid(18, 8)),
                       be16(r, 16), be16(r, 26), be16(r, 28), xorsToZero(r)});
    }
    return out;
}

// Record layout: bytes 0-7 machine, 8-11 start, 12-15 end, 16-23 file name, and 24 the check byte,
// for 25 in all.
std::vector<DailyIndex> dailyIndex(const QString& folder)
{
    const QByteArray all = readFile(folder + QStringLiteral("/rjysy.bin"));
    EXPECT_EQ(all.size() % 25, 0) << "rjysy.bin holds " << all.size() << " bytes";
    std::vector<DailyIndex> out;
    for (qsizetype at = 0; at + 25 <= all.size(); at += 25) {
        const QByteArray r = all.mid(at, 25);
        out.push_back({hexOf(r.mid(0, 8)), hexOf(r.mid(8, 4)), hexOf(r.mid(12, 4)), QString::fromLatin1(r.mid(16, 8)),
                       xorsToZero(r)});
    }
    return out;
}

// Also lists system entries (FIFOs, device nodes, links) and folders, so anything left behind
// shows up, such as a .part file or a planted node. Sorting by name fixes the order that the lists
// are compared in.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// --- Packing rules -------------------------------------------------------------------------------------------

TEST(DetailExportPacking, FieldsArePackedAsTheFilesLayThemOut)
{
    // A packed result paired with the hex digits it must read back as.
    struct Case {
        QByteArray packed;
        const char* hex;
    };
    // Two more worked cases. '9' and ':' give 9 and 10, so 0x90 | 0x0a is 0x9a. BigEndian16 keeps
    // only the low 16 bits, which is why 70000 = 0x11170 becomes 1170.
    const Case cases[] = {
        {PackDate(QStringLiteral("2024-03-16")), "20240316"},
        {PackDate(QStringLiteral("2024-03-16 10:20")), "20240316"}, // only the first eight digits
        {PackDate(QStringLiteral("20240316")), "20240316"},
        {PackDate(QString()), "00000000"}, // no digits: four zero bytes
        {PackDate(QStringLiteral("日期")), "00000000"},
        {PackMachineNo(kMachine), "6200000000000017"},
        {PackMachineNo(QStringLiteral("62000000000000179999")), "6200000000000017"}, // the first 16 characters
        // Not only digits: (c1 - 0x30) * 16 | (c2 - 0x30), low 8 bits: 'A','B' = 17,18 -> 0x110 | 0x12 -> 0x12.
        {PackCharacterPairs("AB"), "12"},
        {PackCharacterPairs("9:"), "9a"},
        {BigEndian16(0x1234), "1234"},
        {BigEndian16(70000), "1170"}, // low 16 bits of 0x11170
        {BigEndian16(0), "0000"},
    };
    // Each case is compared on its own, so a failure names the exact hex that differs.
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(c.packed), QString::fromLatin1(c.hex));
}

TEST(DetailExportPacking, IndexRecordsCarryEveryFieldAndXorToZero)
{
    // The machine number and both dates are packed once and shared by both kinds of index record.
    const PackedPeriod period = PackPeriod(kMachine, QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"));
    // A count of 300 is 0x012c. It appears twice in the expected bytes, at 16-17 and again at
    // 28-29, with the present flag 0001 between the name and the repeated count.
    const QByteArray detail = DetailIndexRecord(period, 300, QStringLiteral("mx000002"), true);
    ASSERT_EQ(detail.size(), 31);
    // Only the first 30 bytes are spelled out. The 31st is the check byte, which xorsToZero
    // verifies instead of a fixed value.
    EXPECT_EQ(hexOf(detail.left(30)), QStringLiteral("6200000000000017") + QStringLiteral("20240301") +
                                          QStringLiteral("20240331") + QStringLiteral("012c") +
                                          QString::fromLatin1(QByteArray("mx000002").toHex()) +
                                          QStringLiteral("0001012c"));
    EXPECT_TRUE(xorsToZero(detail));
    // With a zero count and the flag false, bytes 26-29 (flag and repeated count) are all zero,
    // and the check byte still balances the record.
    const QByteArray empty = DetailIndexRecord(period, 0, QStringLiteral("mx000001"), false);
    EXPECT_EQ(hexOf(empty.mid(26, 4)), QStringLiteral("00000000"));
    EXPECT_TRUE(xorsToZero(empty));

    // The daily record keeps the file name as raw characters at 16-23, right after the packed
    // period.
    const QByteArray daily = DailyIndexRecord(period, QStringLiteral("rjy00007"));
    ASSERT_EQ(daily.size(), 25);
    EXPECT_EQ(daily.mid(16, 8), QByteArray("rjy00007"));
    EXPECT_TRUE(xorsToZero(daily));
}

// ExportFilePath joins a folder and a file name with exactly one '/', whether the folder is the
// root, ends with a separator or has none.
TEST(DetailExportPacking, APathHasOneSeparatorAlsoAtARoot)
{
    EXPECT_EQ(ExportFilePath(QStringLiteral("/"), QStringLiteral("mxsy.bin")), QStringLiteral("/mxsy.bin"));
    EXPECT_EQ(ExportFilePath(QStringLiteral("/media/u/STICK/"), QStringLiteral("mxsy.bin")),
              QStringLiteral("/media/u/STICK/mxsy.bin"));
    EXPECT_EQ(ExportFilePath(QStringLiteral("/media/u/STICK/data"), QStringLiteral("mxsy.bin")),
              QStringLiteral("/media/u/STICK/data/mxsy.bin"));
}

// --- The dialog with the scripted device ---------------------------------------------------------------

// The scripted device, with result-store values that change from one packet to the next: the values queued for a
// command replace its family's values when that command runs.
class PacketDevice final : public DeviceFacade {
  public:
    // Holds only a reference, so the FakeDevice must outlive this object. In the fixture, t_ is
    // declared before device_ for that reason.
    explicit PacketDevice(FakeDevice& inner) : inner_(inner) {}
    // Per command, a queue of value sets. Each run of that command takes the front entry and
    // assigns it to the whole family, so keys absent from the entry are gone afterwards.
    std::map<QString, std::deque<std::pair<ElementFamily, QMap<QString, QString>>>> valuesAfter;

    // The reply is taken from the fake first and the result-store values are swapped only
    // afterwards. The form therefore reads the values that belong to the packet just returned.
    // Once a command's queue runs dry, the last values stay in place.
    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        DeviceExchange e = inner_.exchange(command, args);
        auto it = valuesAfter.find(command);
        if (it != valuesAfter.end() && !it->second.empty()) {
            inner_.elements[it->second.front().first] = it->second.front().second;
            it->second.pop_front();
        }
        return e;
    }
    // Reads go straight to the fake, so they see whatever exchange last stored.
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return inner_.readElement(family, key, bufferBytes);
    }

  private:
    FakeDevice& inner_;
};

// Byte i is (7 * i + seed) & 0xFF; size 3 with seed 1 gives 01 08 0f. Different seeds make every
// packet distinct, so packets joined in the wrong order, or with their padding left on, fail the
// comparison.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return b;
}

class DetailFormTest : public ::testing::Test {
  protected:
    // getDeclareEndDate answers with a flag "1" and the end date, and Get_Declare_Start answers
    // with the start date. Together these give the March period that every test opens on unless it
    // replaces these replies.
    void SetUp() override
    {
        ASSERT_TRUE(disk_.isValid());
        t_.device.reply(QStringLiteral("getDeclareEndDate"), {1, {}, FakeDevice::texts({"1", "2024-03-31"})});
        t_.device.reply(QStringLiteral("Get_Declare_Start"), {1, {}, FakeDevice::texts({"2024-03-01"})});
        t_.device.elements[ElementFamily::MachineInfo].insert(QStringLiteral("machineNo"), kMachine);
    }
    // The old driver is dropped before its window is replaced. The arguments are set before
    // show(), so a flag such as diskOnly is already there when the window first appears.
    void open(const QVariantMap& arguments = {})
    {
        ui_.reset();
        window_ = std::make_unique<TForm2>(services_, t_.session);
        window_->setArguments(arguments);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    // Two daily packets and three detail packets (the last one shorter than its buffer).
    void scriptPackets(int days = 2)
    {
        for (int d = 0; d < days; ++d) {
            const QString command =
                d == 0 ? QStringLiteral("get_diary_dataCmd_usb") : QStringLiteral("get_diary_data_npCmd_usb");
            dayRecords_.push_back(pattern(192, d + 1));
            // The library's buffer holds more than the record: only 192 bytes belong to it.
            t_.device.queue(command, {1, {}, {dayRecords_.back() + pattern(40, 99)}});
            device_.valuesAfter[command].push_back(
                {ElementFamily::DiaryData, {{QStringLiteral("packetFlag"), d + 1 < days ? "1" : "0"}}});
        }
        // The detail packet lengths add up to 240 + 240 + 48 = 528, which is 11 records of 48
        // bytes. That matches the usb_recordNumber of 11 set on the first packet. Each buffer has
        // 20 extra bytes that usb_datalen tells the export to drop.
        const int lengths[] = {240, 240, 48};
        for (int p = 0; p < 3; ++p) {
            const QString command = p == 0 ? QStringLiteral("getUsbinvInfo") : QStringLiteral("getUsbinvInfo_Np");
            detailPackets_.push_back(pattern(lengths[p], 10 + p));
            t_.device.queue(command, {1, {}, {detailPackets_.back() + pattern(20, 77)}});
            QMap<QString, QString> values{{QStringLiteral("usb_packetFlag"), p < 2 ? "1" : "0"},
                                          {QStringLiteral("usb_datalen"), QString::number(lengths[p])}};
            // Only the first packet's values carry usb_recordNumber. Since each entry replaces the
            // family's values, the key is absent after the second packet.
            if (p == 0)
                values.insert(QStringLiteral("usb_recordNumber"), QStringLiteral("11"));
            device_.valuesAfter[command].push_back({ElementFamily::UsbInv, values});
        }
    }
    // The daily records joined with no padding: exactly what rjy00001.bin must hold.
    QByteArray days() const
    {
        QByteArray all;
        for (const QByteArray& d : dayRecords_)
            all += d;
        return all;
    }
    // The detail packets cut to their usb_datalen lengths and joined: exactly what the mx data
    // file must hold.
    QByteArray details() const
    {
        QByteArray all;
        for (const QByteArray& p : detailPackets_)
            all += p;
        return all;
    }
    // The folder is queued as the answer to the folder chooser before the press. r2 selects the
    // disk way, and Button1 starts the export. An empty folder stands for a chooser that returned
    // nothing.
    void exportTo(const QString& folder)
    {
        t_.prompt.files.push_back(folder);
        ui_->find<QRadioButton>(QStringLiteral("r2"))->click();
        ui_->press(QStringLiteral("Button1"));
    }
    QString path(const char* name) const { return disk_.filePath(QString::fromLatin1(name)); }
    bool buttonEnabled() { return ui_->find<QWidget>(QStringLiteral("Button1"))->isEnabled(); }

    // dir_ is the program folder given to TestServices, and disk_ plays the removable disk. The
    // members are declared in the order they are built from one another: dir_, then t_, then
    // device_ wrapping t_.device, then services_ using device_.
    QTemporaryDir dir_;
    QTemporaryDir disk_;
    TestServices t_{dir_.path()};
    PacketDevice device_{t_.device};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    std::unique_ptr<TForm2> window_;
    std::unique_ptr<WindowDriver> ui_;
    std::vector<QByteArray> dayRecords_;
    std::vector<QByteArray> detailPackets_;
};

// The window has to be registered under Form2, and the N29 menu command has to open it modally.
TEST(DetailFormMenu, TheMenuItemRunsForm2Modally)
{
    WindowRegistry registry;
    registerWindows(registry);
    EXPECT_TRUE(registry.has(QStringLiteral("Form2")));
    const Command* item = findCommand(QStringLiteral("N29"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->action, Action::Modal);
    EXPECT_EQ(item->window, QStringLiteral("Form2"));
}

// dt_start comes from Get_Declare_Start and dt_end from the second text of getDeclareEndDate. The
// end date cannot be edited, and the card way (r1) is the default.
TEST_F(DetailFormTest, OpensOnThePendingDeclarationsPeriod)
{
    open();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("申报明细"));
    EXPECT_EQ(ui_->text(QStringLiteral("dt_start")), QStringLiteral("2024-03-01"));
    EXPECT_EQ(ui_->text(QStringLiteral("dt_end")), QStringLiteral("2024-03-31"));
    EXPECT_TRUE(ui_->find<QDateEdit>(QStringLiteral("dt_end"))->isReadOnly());
    EXPECT_TRUE(ui_->find<QRadioButton>(QStringLiteral("r1"))->isChecked());
    EXPECT_TRUE(buttonEnabled());
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();

    // Opened after a declaration on the removable disk: only "U盘".
    open({{QStringLiteral("diskOnly"), true}});
    EXPECT_TRUE(ui_->find<QRadioButton>(QStringLiteral("r2"))->isChecked());
    EXPECT_FALSE(ui_->find<QRadioButton>(QStringLiteral("r1"))->isVisible());
}

// A "0" flag from getDeclareEndDate means there is nothing to add. The window hides only after
// open() returns, so the test waits up to two seconds for it to close as Rejected.
TEST_F(DetailFormTest, WithoutAPendingDeclarationItSaysSoAndClosesItself)
{
    t_.device.reply(QStringLiteral("getDeclareEndDate"), {1, {}, FakeDevice::texts({"0", ""})});
    open();
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 没有申报记录或已经完税还没有申报.不能补录"});
    EXPECT_FALSE(buttonEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 2000));
    EXPECT_EQ(window_->result(), QDialog::Rejected);
}

// A failed start-date command shows the device's own text and disables Button1, but unlike the
// no-declaration case the window stays open.
TEST_F(DetailFormTest, DeviceFailuresOnOpeningLeaveTheButtonOff)
{
    t_.device.reply(QStringLiteral("Get_Declare_Start"), {0, QStringLiteral("命令错误"), {}});
    open();
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 命令错误"});
    EXPECT_FALSE(buttonEnabled());
    EXPECT_TRUE(window_->isVisible());
}

// The count 11 and the repeated 11 come from usb_recordNumber, and the present flag is 1. The
// chooser starts in RemovableMediaFolder. stop_sendCmd runs twice, once after each transfer.
// Device calls are recorded as the command joined to its arguments with ':'.
TEST_F(DetailFormTest, FirstExportToAnEmptyDiskWritesBothIndexesAndBothDataFiles)
{
    scriptPackets();
    open();
    exportTo(disk_.path());

    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 导出数据成功"});
    EXPECT_EQ(t_.prompt.folderStarts, QStringList{RemovableMediaFolder()});
    EXPECT_EQ(window_->result(), QDialog::Accepted);
    EXPECT_FALSE(t_.session.busy());
    EXPECT_EQ(filesIn(disk_.path()), (QStringList{"mx000001.bin", "mxsy.bin", "rjy00001.bin", "rjysy.bin"}));
    EXPECT_EQ(dailyIndex(disk_.path()),
              (std::vector<DailyIndex>{{"6200000000000017", "20240301", "20240331", "rjy00001", true}}));
    EXPECT_EQ(detailIndex(disk_.path()),
              (std::vector<DetailIndex>{{"6200000000000017", "20240301", "20240331", "mx000001", 11, 1, 11, true}}));
    EXPECT_EQ(readFile(path("rjy00001.bin")), days());
    EXPECT_EQ(readFile(path("mx000001.bin")), details());
    // What the device was asked: the period for the daily totals, the end date for the details; the write ended.
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("get_diary_dataCmd_usb:2024-03-01:2024-03-31")));
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("getUsbinvInfo:2024-03-31")));
    EXPECT_EQ(t_.device.count(QStringLiteral("stop_sendCmd")), 2);
}

TEST_F(DetailFormTest, AnotherMachinesRecordsStayAndASecondExportReusesTheNames)
{
    // A disk that holds one record of another machine in each index.
    const PackedPeriod other =
        PackPeriod(QStringLiteral("1111222233334444"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"));
    {
        QFile mx(path("mxsy.bin"));
        ASSERT_TRUE(mx.open(QIODevice::WriteOnly));
        mx.write(DetailIndexRecord(other, 3, QStringLiteral("mx000001"), true));
        QFile rjy(path("rjysy.bin"));
        ASSERT_TRUE(rjy.open(QIODevice::WriteOnly));
        rjy.write(DailyIndexRecord(other, QStringLiteral("rjy00001")));
    }
    // The other machine's record is kept as bytes, so the test can check later that it was left
    // exactly as it was.
    const QByteArray otherIndex = readFile(path("mxsy.bin"));

    scriptPackets();
    open();
    // The first export numbers its names after the ones already on the disk: mx000001 is taken, so
    // the new record is mx000002. The other machine's record stays first.
    exportTo(disk_.path() + u'/'); // a folder given with its separator: no doubled one
    ASSERT_EQ(t_.prompt.messages, QStringList{"[window] 导出数据成功"});
    const auto first = detailIndex(disk_.path());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(readFile(path("mxsy.bin")).left(31), otherIndex);
    EXPECT_EQ(first[1], (DetailIndex{"6200000000000017", "20240301", "20240331", "mx000002", 11, 1, 11, true}));
    EXPECT_EQ(dailyIndex(disk_.path())[1].name, QStringLiteral("rjy00002"));

    // The same period again, with one day and fewer details (a retried transfer): names reused, the detail record
    // rewritten in place, and no second daily record for the same file.
    t_.prompt.clear();
    // Clearing the expected data first means days() and details() describe only the new, shorter
    // script.
    dayRecords_.clear();
    detailPackets_.clear();
    scriptPackets(1);
    open();
    exportTo(disk_.path());
    ASSERT_EQ(t_.prompt.messages, QStringList{"[window] 导出数据成功"});
    const auto second = detailIndex(disk_.path());
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].name, QStringLiteral("mx000002"));
    const auto daily = dailyIndex(disk_.path());
    ASSERT_EQ(daily.size(), 2u);
    EXPECT_EQ(daily[1], (DailyIndex{"6200000000000017", "20240301", "20240331", "rjy00002", true}));
    EXPECT_EQ(readFile(path("rjy00002.bin")), days());
    // Only the files of this machine's records exist; the other machine's records name data files
    // that were never created here.
    EXPECT_EQ(filesIn(disk_.path()), (QStringList{"mx000002.bin", "mxsy.bin", "rjy00002.bin", "rjysy.bin"}));

    // The next period appends its record, under the machine's name.
    t_.prompt.clear();
    // Replacing both replies moves the pending period to April before the window is opened again.
    t_.device.reply(QStringLiteral("getDeclareEndDate"), {1, {}, FakeDevice::texts({"1", "2024-04-30"})});
    t_.device.reply(QStringLiteral("Get_Declare_Start"), {1, {}, FakeDevice::texts({"2024-04-01"})});
    scriptPackets(1);
    open();
    exportTo(disk_.path());
    ASSERT_EQ(t_.prompt.messages, QStringList{"[window] 导出数据成功"});
    const auto next = dailyIndex(disk_.path());
    ASSERT_EQ(next.size(), 3u);
    EXPECT_EQ(next[2], (DailyIndex{"6200000000000017", "20240401", "20240430", "rjy00002", true}));
}

// The process may write no file beyond a size for as long as it lives: a disk that fills up.
class FileSizeLimit {
  public:
    // Only the soft limit is changed. SIGXFSZ is ignored so that a write past the limit fails with
    // an error instead of ending the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limit and then the saved handler, so the limit applies only while the
    // object lives.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // Not copyable, so the saved limit is restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The limit of 100 bytes leaves room for a 31- or 25-byte index record but not for a 192-byte
// daily record. The failure has to leave both index files existing and empty, leave no data or
// .part file, and stop before any detail packet is requested.
TEST_F(DetailFormTest, ADiskThatFillsUpIsAWriteErrorAndLeavesBothIndexesAlone)
{
    // Room for an index record, not for a daily data record.
    scriptPackets();
    open();
    {
        // The limit is held only for the export itself and is lifted when the block ends.
        const FileSizeLimit full(100);
        exportTo(disk_.path());
    }
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 写文件错误"});
    EXPECT_EQ(window_->result(), QDialog::Rejected);
    EXPECT_FALSE(buttonEnabled());
    EXPECT_FALSE(t_.session.busy());
    EXPECT_EQ(readFile(path("mxsy.bin")), QByteArray());
    EXPECT_EQ(readFile(path("rjysy.bin")), QByteArray()) << "no record names a file cut short";
    EXPECT_EQ(filesIn(disk_.path()), (QStringList{"mxsy.bin", "rjysy.bin"}));
    EXPECT_EQ(t_.device.count(QStringLiteral("getUsbinvInfo")), 0);
}

// A link, FIFO or device node under an export file's name is refused: the export neither writes through a link
// planted on the disk nor waits on a FIFO.
TEST_F(DetailFormTest, ExportFilesAreOpenedOnlyAsRegularFiles)
{
    // The victim lives in the program folder, outside the disk. It is rewritten for every case, so
    // a write through a planted link would show in that case's check.
    const QString victim = dir_.filePath(QStringLiteral("victim"));
    struct Case {
        const char* name;
        bool fifo; // else a symbolic link to the victim
    };
    // A link is planted under each of the four names, and a FIFO under three of them. Only one
    // entry is planted per case, each on a fresh disk.
    for (const Case& c : {Case{"rjysy.bin", false}, Case{"mxsy.bin", false}, Case{"rjy00001.bin.part", false},
                          Case{"mx000001.bin.part", false}, Case{"rjysy.bin", true}, Case{"mxsy.bin", true},
                          Case{"rjy00001.bin.part", true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO" : " link"));
        {
            QFile v(victim);
            ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
            v.write("victim");
        }
        QTemporaryDir disk;
        // The path is encoded to the local 8-bit form that mkfifo and symlink take; both return 0
        // on success.
        const QByteArray planted = QFile::encodeName(disk.filePath(QString::fromLatin1(c.name)));
        ASSERT_EQ(c.fifo ? ::mkfifo(planted.constData(), 0644)
                         : ::symlink(QFile::encodeName(victim).constData(), planted.constData()),
                  0);
        t_.prompt.clear();
        dayRecords_.clear();
        detailPackets_.clear();
        // A case can fail before every scripted reply is used. The leftover queued replies and
        // value sets are cleared so that the next case starts from a fresh script.
        t_.device.queued.clear();
        device_.valuesAfter.clear();
        scriptPackets();
        open();
        // Reaching the check at all shows that the export did not block opening a FIFO.
        exportTo(disk.path());
        EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 写文件错误"});
        EXPECT_EQ(readFile(victim), QByteArray("victim"));
    }
}

// A folder named like the data file takes its place, so the file cannot be created. The export
// must report a write error, add no index record and leave no .part file behind.
TEST_F(DetailFormTest, ADataFileThatCannotBeWrittenIsAWriteError)
{
    // A folder in the way of the detail data file: it cannot take the file's place.
    ASSERT_TRUE(QDir(disk_.path()).mkdir(QStringLiteral("mx000001.bin")));
    scriptPackets();
    open();
    exportTo(disk_.path());
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 写文件错误"});
    EXPECT_EQ(readFile(path("mxsy.bin")), QByteArray());
    EXPECT_FALSE(QFile::exists(path("mx000001.bin.part")));
}

// The earlier data file has to survive a transfer that breaks off: it must not be replaced until
// all the details have come. Only one stop_sendCmd runs, since only the daily transfer finished.
// The daily files stay, but no index record is written.
TEST_F(DetailFormTest, ADetailPacketThatDoesNotComeWritesNoIndexRecordAndKeepsTheEarlierFile)
{
    { // an earlier export's file
        QFile earlier(path("mx000001.bin"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    scriptPackets();
    // Replacing the front of the getUsbinvInfo_Np queue makes the second detail packet fail, after
    // one packet has already arrived.
    t_.device.queued[QStringLiteral("getUsbinvInfo_Np")].front() = {0, QStringLiteral("通讯超时"), {}};
    open();
    exportTo(disk_.path());
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 通讯超时"});
    EXPECT_EQ(window_->result(), QDialog::Rejected);
    EXPECT_EQ(readFile(path("mxsy.bin")), QByteArray());
    EXPECT_EQ(readFile(path("mx000001.bin")), QByteArray("earlier"));
    EXPECT_EQ(t_.device.count(QStringLiteral("stop_sendCmd")), 1);
    // The daily part was whole and stays.
    EXPECT_EQ(readFile(path("rjy00001.bin")), days());
}

// The second daily packet fails here. No daily file or index record is written, and the details
// are never requested.
TEST_F(DetailFormTest, ADailyPacketThatDoesNotComeStopsBeforeTheDetails)
{
    scriptPackets();
    // This replaces the first reply of get_diary_data_npCmd_usb, the reply that would carry the
    // second daily packet.
    t_.device.queued[QStringLiteral("get_diary_data_npCmd_usb")].front() = {0, QStringLiteral("通讯超时"), {}};
    open();
    exportTo(disk_.path());
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 通讯超时"});
    EXPECT_FALSE(QFile::exists(path("rjy00001.bin")));
    EXPECT_EQ(readFile(path("rjysy.bin")), QByteArray()) << "no record names a file never written";
    EXPECT_EQ(readFile(path("mxsy.bin")), QByteArray());
    EXPECT_EQ(t_.device.count(QStringLiteral("getUsbinvInfo")), 0);
}

// This particular failure text from the first detail request is treated as "no details". It is
// shown, then the export succeeds with a record whose counts and present flag are all zero, and
// with an empty data file.
TEST_F(DetailFormTest, APeriodWithoutDetailDataGetsAnEmptyFileAndARecordSayingSo)
{
    scriptPackets();
    t_.device.queued[QStringLiteral("getUsbinvInfo")].front() = {0, QStringLiteral("申报完毕.没有明细数据"), {}};
    open();
    exportTo(disk_.path());
    EXPECT_EQ(t_.prompt.messages, (QStringList{"[window] 申报完毕.没有明细数据", "[window] 导出数据成功"}));
    EXPECT_EQ(detailIndex(disk_.path()),
              (std::vector<DetailIndex>{{"6200000000000017", "20240301", "20240331", "mx000001", 0, 0, 0, true}}));
    EXPECT_EQ(readFile(path("mx000001.bin")), QByteArray());
}

// An empty choice only asks for a folder again. A folder that does not exist gets an Information
// prompt. Button1 stays enabled in both cases, and nothing is written to the disk.
TEST_F(DetailFormTest, NoFolderChosenOrNoFolderThere)
{
    open();
    exportTo(QString());
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 请选择u盘路径!"});
    EXPECT_TRUE(buttonEnabled());
    exportTo(disk_.filePath(QStringLiteral("gone")));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{"路径错误"});
    EXPECT_TRUE(buttonEnabled());
    EXPECT_TRUE(filesIn(disk_.path()).isEmpty());
}

// Button1 is pressed without choosing r2, so these cases use the default card way through
// InvMxinPut and the card commands.
TEST_F(DetailFormTest, CardWay)
{
    struct Case {
        const char* name;
        std::function<void(FakeDevice&, ScriptedPrompt&)> script;
        QStringList messages;
        QStringList calls;
        bool accepted;
    };
    // Each case gives the replies it queues, the prompt texts in the order they must appear, the
    // device calls in order, and whether the dialog must end Accepted.
    const std::vector<Case> cases = {
        {"written at once",
         [](FakeDevice&, ScriptedPrompt&) {},
         {"[window] 处理成功"},
         {"InvMxinPut:2024-03-31"},
         true},
        {"card full, next card takes the rest",
         [](FakeDevice& d, ScriptedPrompt&) {
             d.queue(QStringLiteral("InvMxinPut"), {2, {}, {}});
         },
         {"[window] 卡已满，请换卡!", "[window] 申报成功"},
         {"InvMxinPut:2024-03-31", "change_cardCmd"},
         true},
        {"overwrite declined, the device asks for another card",
         [](FakeDevice& d, ScriptedPrompt& p) {
             d.queue(QStringLiteral("InvMxinPut"), {5, {}, {}});
             d.queue(QStringLiteral("stop_sendCmd"), {2, {}, {}});
             p.answers.push_back({QStringLiteral("是否覆盖卡中已有的申报信息？"), false});
         },
         {"是否覆盖卡中已有的申报信息？", "[window] 卡已满，请换卡!", "[window] 申报成功"},
         {"InvMxinPut:2024-03-31", "stop_sendCmd", "change_cardCmd"},
         true},
        {"overwrite declined and the write ends",
         [](FakeDevice& d, ScriptedPrompt& p) {
             d.queue(QStringLiteral("InvMxinPut"), {5, {}, {}});
             d.queue(QStringLiteral("stop_sendCmd"), {0, QStringLiteral("卡错误"), {}});
             p.answers.push_back(false);
         },
         {"是否覆盖卡中已有的申报信息？", "[window] 卡错误"},
         {"InvMxinPut:2024-03-31", "stop_sendCmd"},
         false},
        {"a failed card change, then an overwrite accepted",
         [](FakeDevice& d, ScriptedPrompt& p) {
             d.queue(QStringLiteral("InvMxinPut"), {2, {}, {}});
             d.queue(QStringLiteral("change_cardCmd"), {0, QStringLiteral("卡类型错误"), {}});
             d.queue(QStringLiteral("change_cardCmd"), {4, {}, {}});
             p.answers.push_back({QStringLiteral("失败.是否继续申报？"), true});
             p.answers.push_back({QStringLiteral("失败.是否继续申报？"), true});
             p.answers.push_back({QStringLiteral("是否覆盖卡中已有的申报信息？"), true});
         },
         {"[window] 卡已满，请换卡!", "卡类型错误", "失败.是否继续申报？", "失败.是否继续申报？",
          "是否覆盖卡中已有的申报信息？", "[window] 申报成功"},
         {"InvMxinPut:2024-03-31", "change_cardCmd", "change_cardCmd", "change_cardCmd"},
         true},
        {"refused",
         [](FakeDevice& d, ScriptedPrompt&) {
             d.queue(QStringLiteral("InvMxinPut"), {0, QStringLiteral("请插入明细卡"), {}});
         },
         {"[window] 请插入明细卡"},
         {"InvMxinPut:2024-03-31"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replies left from the previous case are cleared before this case's script runs. Prompts
        // and calls are cleared after open(), so the period reads done on opening are not counted.
        t_.device.queued.clear();
        c.script(t_.device, t_.prompt);
        open();
        t_.prompt.clear();
        t_.device.calls.clear();
        ui_->press(QStringLiteral("Button1"));
        EXPECT_EQ(t_.prompt.messages, c.messages);
        EXPECT_EQ(t_.device.calls, c.calls);
        EXPECT_EQ(window_->result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        // Whatever the outcome, Button1 comes back enabled and Bevel1 ends up hidden.
        EXPECT_TRUE(buttonEnabled());
        EXPECT_FALSE(ui_->find<QFrame>(QStringLiteral("Bevel1"))->isVisible());
        if (c.accepted) {
            EXPECT_EQ(ui_->text(QStringLiteral("st_run_state")), QStringLiteral("数据导出成功!"));
        }
        // Every scripted answer has to be used up. An answer left over means a question the case
        // expected was never asked.
        EXPECT_TRUE(t_.prompt.answers.empty());
    }
}

// The card is full and the change fails too. Answering no to going on must end the write with
// stop_sendCmd, leave the dialog Rejected and leave the session no longer busy.
TEST_F(DetailFormTest, GivingUpOnTheCardsEndsTheWrite)
{
    t_.device.queue(QStringLiteral("InvMxinPut"), {2, {}, {}});
    t_.device.queue(QStringLiteral("change_cardCmd"), {2, {}, {}});
    t_.prompt.answers.push_back({QStringLiteral("失败.是否继续申报？"), false});
    open();
    t_.device.calls.clear();
    ui_->press(QStringLiteral("Button1"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"[window] 卡已满，请换卡!", "失败.是否继续申报？"}));
    EXPECT_EQ(t_.device.calls, (QStringList{"InvMxinPut:2024-03-31", "change_cardCmd", "stop_sendCmd"}));
    EXPECT_EQ(window_->result(), QDialog::Rejected);
    EXPECT_FALSE(t_.session.busy());
}

// --- Against devsim through the real library ----------------------------------------------------------

struct DetailRecord {
    quint32 number;
    quint32 amount;
    QString waterCode;
};

// Reads four bytes as one unsigned big-endian 32-bit number.
quint32 be32(const QByteArray& b, qsizetype at)
{
    return (quint32(static_cast<unsigned char>(b[at])) << 24) | (quint32(static_cast<unsigned char>(b[at + 1])) << 16) |
           (quint32(static_cast<unsigned char>(b[at + 2])) << 8) | quint32(static_cast<unsigned char>(b[at + 3]));
}

// A fresh simulator process is reached through the real device library, because VARNOX_COM1 points
// com1 at the simulator's link. The setup runs in a fixed order: go online, initialize, enter the
// operator, deliver invoices and load the first roll, before any invoice can be issued.
TEST(DetailDevsimTest, DeclaredOntoTheDiskTheDetailsMatchTheDevicesInvoices)
{
    TempDir simDir;
    DevsimProcess devsim(DEVSIM_BINARY, simDir.path(), {"--fresh"});
    ASSERT_TRUE(devsim.started());
    qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim.linkPath()));
    VarnoxDevice device;
    ASSERT_TRUE(device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
    ASSERT_TRUE(device.beginInit().is(CommandOutcome::Done));
    ASSERT_TRUE(device.initDevice().is(CommandOutcome::Done));
    ASSERT_TRUE(device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
    ASSERT_TRUE(device.deliverInvoices().is(CommandOutcome::Done));
    ASSERT_FALSE(device.readDeliveredRolls().rolls.isEmpty());
    ASSERT_TRUE(device.inputInvoiceRoll(1).is(CommandOutcome::Done));

    // Seven invoices: more than one packet of details.
    const QString amounts[] = {QStringLiteral("10.00"), QStringLiteral("2.50"),  QStringLiteral("99.99"),
                               QStringLiteral("1.00"),  QStringLiteral("20.00"), QStringLiteral("3.30"),
                               QStringLiteral("7.00")};
    for (const QString& amount : amounts) {
        const QByteArray record =
            BuildInvoiceRecord(QStringLiteral("000"), QStringLiteral("甲"),
                               {{QStringLiteral("咖啡"), QStringLiteral("1"), QStringLiteral("1"), amount, amount}});
        // The current invoice number is read and checked before each issue.
        const CurrentInvoiceResult current = device.readCurrentInvoice();
        ASSERT_TRUE(device.checkCurrentInvoice(current.invoiceNo).is(CommandOutcome::Done));
        ASSERT_TRUE(device.issueInvoice(record, false).is(CommandOutcome::Done));
    }
    // left(10) keeps only the yyyy-MM-dd part of the device's time.
    const QString issueDay = device.readDeviceTime().time.left(10);
    const QString start = device.readDeclareStart().startDate.left(10);
    // rfind("ok", 0) == 0 checks that the simulator's reply starts with "ok". Moving the clock on
    // a day comes before declaring for the day the invoices were issued.
    ASSERT_EQ(devsim.control("clock advance 1").rfind("ok", 0), 0u);

    // Declared onto the removable disk for the day of the invoices.
    ASSERT_TRUE(device.exchange(QStringLiteral("Choice_Device"), {int32_t{1}}).code == 1);
    const DeviceResult<DeclareOutcome> declared = device.declareTax(QDate::fromString(issueDay, Qt::ISODate));
    ASSERT_TRUE(declared.is(DeclareOutcome::Done)) << declared.reply.text(30).toStdString();

    QTemporaryDir programDir;
    QTemporaryDir disk;
    TestServices t(programDir.path());
    AppServices services{t.prompt, t.dialogs, t.control, device, t.data, t.printing, t.reports};
    TForm2 window(services, t.session);
    // diskOnly opens the window with only the disk way, so no radio button needs to be clicked
    // before the export.
    window.setArguments({{QStringLiteral("diskOnly"), true}});
    window.show();
    WindowDriver ui(window);
    EXPECT_EQ(ui.text(QStringLiteral("dt_start")), start);
    EXPECT_EQ(ui.text(QStringLiteral("dt_end")), issueDay);
    t.prompt.files.push_back(disk.path());
    ui.press(QStringLiteral("Button1"));
    ASSERT_EQ(t.prompt.messages, QStringList{"[window] 导出数据成功"});

    // Removing the dashes gives the digits that a packed date reads back as; 2024-03-01 becomes
    // 20240301.
    const QString startHex = QString(start).remove(u'-');
    const QString endHex = QString(issueDay).remove(u'-');
    EXPECT_EQ(detailIndex(disk.path()),
              (std::vector<DetailIndex>{{"6200000000000017", startHex, endHex, "mx000001", 7, 1, 7, true}}));
    EXPECT_EQ(dailyIndex(disk.path()),
              (std::vector<DailyIndex>{{"6200000000000017", startHex, endHex, "rjy00001", true}}));

    // The daily totals: one day, its BCD date and its seven invoices.
    const QByteArray day = readFile(disk.filePath(QStringLiteral("rjy00001.bin")));
    // One day of totals fills one 192-byte record. It starts with the packed date, followed by the
    // big-endian invoice count at bytes 4-5.
    ASSERT_EQ(day.size(), 192);
    EXPECT_EQ(hexOf(day.left(4)), endHex);
    EXPECT_EQ(be16(day, 4), 7);

    // The details: seven 48-byte records whose numbers, amounts and tax-control codes are the device's own.
    const QByteArray detail = readFile(disk.filePath(QStringLiteral("mx000001.bin")));
    // Within each 48-byte record: the invoice number is at byte 10, the packed date at 15, the
    // amount at 21 and the two halves of the code at 25 and 29.
    ASSERT_EQ(detail.size(), 7 * 48);
    for (int i = 0; i < 7; ++i) {
        const QByteArray r = detail.mid(i * 48, 48);
        SCOPED_TRACE(i);
        EXPECT_EQ(be32(r, 10), quint32(i + 1));
        EXPECT_EQ(hexOf(r.mid(15, 4)), endHex);
        const QString water =
            QStringLiteral("%1%2").arg(be32(r, 25), 10, 10, QChar(u'0')).arg(be32(r, 29), 10, 10, QChar(u'0'));
        EXPECT_EQ(
            devsim.control("verify-code " + std::to_string(i + 1) + " " + water.toStdString()).rfind("ok valid", 0), 0u)
            << water.toStdString();
        const InvoiceDataResult read = device.readInvoicesByNumber(QString::number(i + 1), QString::number(i + 1));
        ASSERT_TRUE(read.is(CommandOutcome::Done));
        ASSERT_EQ(read.records.size(), 1);
        EXPECT_EQ(read.records[0].amount, amounts[i]);
        EXPECT_EQ(read.records[0].waterCode, water);
        // The amount is stored in cents: "2.50" without its dot is 250.
        EXPECT_EQ(be32(r, 21), QString(amounts[i]).remove(u'.').toUInt());
    }
}

} // namespace
