// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/window_registry.h"
#include "issuing/taxpayer_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Fixture for the taxpayer window: each test gets its own SQLite file in a temporary folder, a
// scripted user card and machine info on the fake device, and a window that is already shown.
// Members are built in declaration order, so dir_ exists before t_ is given its path.
class TaxpayerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The data module is opened on a fresh file holding the schema and one administrator; open
        // returns an empty optional on success, and anything else stops the test here.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // As the main window holds it once connected: the device's machine number keys the taxpayer row.
        t_.session.setMachineNo(QStringLiteral("123456789012"));
        // These card values are what btnupload reads. kStoredRow shows where they end up: the test
        // expects invmaxmoney 5000 stored as 500000, maxinvtaxmoney 100000.5 as 10000050 and
        // maxrettaxmoney 0.01 as 1.
        scriptCard({{"taxnumber", "440301123456789"},
                    {"username", "深圳甲商贸有限公司"},
                    {"usercode", "0012345678"},
                    {"cardserial", "TSAM0001"},
                    {"managercode", "14403010000"},
                    {"declaremode", "2"},
                    {"startuse_date", "2024-01-01"},
                    {"enduse_date", "2026-12-31"},
                    {"endmakedate", "2024-04-15"},
                    {"invmaxmoney", "5000"},
                    {"maxinvtaxmoney", "100000.5"},
                    {"maxrettaxmoney", "0.01"},
                    {"decstddate", "2024-03-01"},
                    {"invsenddate", "2024-02-01"}});
        // The device reports a 16-character machine number, but the window is expected to show and
        // store the 12-character one that the session holds.
        t_.device.elements[ElementFamily::MachineInfo].insert(QStringLiteral("machineno"),
                                                              QStringLiteral("0000123456789012"));
        // The device answers with status 1 and a date followed by a space. The test expects
        // edtupdeclaredate to show exactly "2024-03-16", in place of the card's decstddate of
        // 2024-03-01.
        t_.device.reply(QStringLiteral("Get_Declare_Start"), {1, {}, FakeDevice::texts({"2024-03-16 "})});
        open();
    }
    // Values go into the device's user-info family.
    // ALimitThatIsNoAmountFailsTheReadAndLeavesTheFields relies on a later call with a key already
    // present replacing its value.
    void scriptCard(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [key, value] : values)
            t_.device.elements[ElementFamily::UserInfo].insert(QString::fromLatin1(key), QString::fromUtf8(value));
    }
    void open()
    {
        // The driver holds a reference to the window, so it is dropped before the old window is
        // destroyed by the next assignment.
        ui_.reset();
        window_ = std::make_unique<Tfrmuserinfo>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    QString text(const char* field) { return ui().text(QString::fromLatin1(field)); }
    // Reads the btnsave action directly rather than through the driver, so a disabled action is
    // reported as false instead of being recorded as a test failure.
    bool saveEnabled() { return window_->findChild<QAction*>(QStringLiteral("btnsave"))->isEnabled(); }
    void exec(const QString& statement)
    {
        // Runs on the connection the window itself uses, so the window sees rows planted this way;
        // a failing statement stops the test.
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    // Every stored row, its columns joined by '|', NULL as "<null>".
    QStringList rows()
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(QStringLiteral(
            "select taxreg, machineno, record_code, corpname, tsamno, startusedate, endusedate, managercode, "
            "managername, updeclaredate, retinvdate, declarelate, declaremode, invmaxmoney, invmonthmoney, "
            "invretmoney from tb_identinfo")));
        while (q.next()) {
            QStringList columns;
            // 16 is the number of columns in the select above; the order is the one kStoredRow
            // follows.
            for (int i = 0; i < 16; ++i)
                columns << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            out << columns.join(u'|');
        }
        return out;
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    std::unique_ptr<Tfrmuserinfo> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// The single row expected after the scripted card is read and saved with the office name typed in,
// its columns in rows() order.
const QString kStoredRow = QStringLiteral("440301123456789|123456789012|0012345678|深圳甲商贸有限公司|TSAM0001|"
                                          "2024-01-01|2026-12-31|14403010000|福田区税务局|2024-03-16|2024-02-01|"
                                          "2024-04-15|2|500000|10000050|1");

TEST_F(TaxpayerTest, TheCardIsShownSavedWithExactLimitsAndReadBack)
{
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("纳税人基本信息"));
    // Saving stays disabled until a card read succeeds.
    EXPECT_FALSE(saveEnabled());
    EXPECT_TRUE(ui().find<QLineEdit>(QStringLiteral("edttaxreg"))->isReadOnly());
    EXPECT_FALSE(ui().find<QLineEdit>(QStringLiteral("edtmanagername"))->isReadOnly());

    ui().press(QStringLiteral("btnupload"));
    // A successful read shows no prompt at all; any message is printed to explain the failure.
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_TRUE(saveEnabled());
    EXPECT_EQ(text("edttaxreg"), QStringLiteral("440301123456789"));
    EXPECT_EQ(text("edtmachineno"), QStringLiteral("123456789012"));
    EXPECT_EQ(text("edtcorpname"), QStringLiteral("深圳甲商贸有限公司"));
    EXPECT_EQ(text("edtdeclare"), QStringLiteral("2"));
    EXPECT_EQ(text("edtdeclarename"), QStringLiteral("其他申报"));
    EXPECT_EQ(text("edtinvmoney"), QStringLiteral("5000.00"));
    EXPECT_EQ(text("edtmaxmoney"), QStringLiteral("100000.50"));
    EXPECT_EQ(text("edtretmoney"), QStringLiteral("0.01"));
    // The device's own period start replaces the card's.
    EXPECT_EQ(text("edtupdeclaredate"), QStringLiteral("2024-03-16"));

    ui().type(QStringLiteral("edtmanagername"), QStringLiteral("福田区税务局"));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"纳税人基本信息保存成功"});
    // Only the 16 listed columns are compared; the other columns of tb_identinfo are not checked.
    EXPECT_EQ(rows(), QStringList{kStoredRow});

    t_.prompt.clear();
    // A new window starts empty; btnread fills it from the stored row, and saving stays disabled
    // because the data came from the database and not from the card.
    open();
    ui().press(QStringLiteral("btnread"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_EQ(text("edtmanagername"), QStringLiteral("福田区税务局"));
    EXPECT_EQ(text("edtmachineno"), QStringLiteral("123456789012"));
    EXPECT_EQ(text("edtdeclarename"), QStringLiteral("其他申报"));
    EXPECT_EQ(text("edtinvmoney"), QStringLiteral("5000.00"));
    EXPECT_EQ(text("edtmaxmoney"), QStringLiteral("100000.50"));
    EXPECT_EQ(text("edtretmoney"), QStringLiteral("0.01"));
    EXPECT_EQ(text("edtretinvdate"), QStringLiteral("2024-02-01"));
    EXPECT_FALSE(saveEnabled());
}

TEST_F(TaxpayerTest, ADeviceFailureShowsItsMessageAndDisablesSaving)
{
    ui().press(QStringLiteral("btnupload"));
    ASSERT_TRUE(saveEnabled());
    // 28 GBK bytes, of which the operator sees the first 20.
    t_.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("用户卡信息读取失败请重新插卡"), {}});
    ui().press(QStringLiteral("btnupload"));
    // 10 characters of 2 GBK bytes each make up the 20 bytes shown; the last 4 characters of the
    // message are dropped.
    EXPECT_EQ(t_.prompt.messages, QStringList{"用户卡信息读取失败请"});
    EXPECT_FALSE(saveEnabled());
    // Only saving is disabled, so the operator can still read the card again.
    EXPECT_TRUE(window_->findChild<QAction*>(QStringLiteral("btnupload"))->isEnabled());
}

TEST_F(TaxpayerTest, ALimitThatIsNoAmountFailsTheReadAndLeavesTheFields)
{
    // One limit that is not a number fails the whole read, so even fields read before it, such as
    // the tax number, stay empty.
    scriptCard({{"invmaxmoney", "5千"}});
    ui().press(QStringLiteral("btnupload"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"纳税人信息上传失败！"});
    EXPECT_FALSE(saveEnabled());
    EXPECT_EQ(text("edttaxreg"), QString());
}

TEST_F(TaxpayerTest, AnUnreadableMachineNumberIsReported)
{
    // With no machine info on the device, the window is expected to show the message from the
    // get_machine_infCmd reply and leave the machine number empty.
    t_.device.elements[ElementFamily::MachineInfo].clear();
    t_.device.reply(QStringLiteral("get_machine_infCmd"), {1, QStringLiteral("无机器编号"), {}});
    ui().press(QStringLiteral("btnupload"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"无机器编号"});
    EXPECT_EQ(text("edtmachineno"), QString());
}

TEST_F(TaxpayerTest, TheTaxOfficeNameHoldsFortyGbkBytes)
{
    // 25 characters of 2 GBK bytes each plus "x" make 51 bytes; only the first 20 characters (40
    // bytes) are expected to be accepted, so the rest, including "x", is refused.
    ui().type(QStringLiteral("edtmanagername"), QString(25, QChar(u'税')) + QStringLiteral("x"));
    EXPECT_EQ(text("edtmanagername"), QString(20, QChar(u'税')));
}

TEST_F(TaxpayerTest, SavingReplacesThePreviousRowAndKeepsAnEmptyNameAsText)
{
    // The old row shares the machine number, and saving twice must still leave exactly one row:
    // the old row and the first save are both replaced.
    exec(QStringLiteral(
        "insert into tb_identinfo(taxreg, managername, invmaxmoney, machineno) values ('OLD', '旧局', 100, "
        "'123456789012')"));
    ui().press(QStringLiteral("btnupload"));
    ui().press(QStringLiteral("btnsave"));
    ui().press(QStringLiteral("btnsave"));
    QString expected = kStoredRow;
    // No office name was typed, so the expected row has an empty name where kStoredRow has one.
    expected.replace(QStringLiteral("福田区税务局"), QString());
    EXPECT_EQ(rows(), QStringList{expected});
    QSqlQuery q(t_.data.database());
    // rows() would show NULL as "<null>"; this count confirms that the empty name is stored as ''
    // and not as NULL.
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from tb_identinfo where managername = ''")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(TaxpayerTest, AFailedSaveKeepsThePreviousRow)
{
    exec(QStringLiteral("insert into tb_identinfo(taxreg, invmaxmoney) values ('OLD', 100)"));
    // The trigger aborts every insert into the table, so the save fails. The old row must survive
    // it unchanged.
    exec(QStringLiteral("create trigger refuse before insert on tb_identinfo begin select raise(abort, 'no'); end"));
    const QStringList before = rows();
    ui().press(QStringLiteral("btnupload"));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"纳税人信息保存失败"});
    EXPECT_EQ(rows(), before);
}

TEST_F(TaxpayerTest, ReadingWithoutASavedRowSaysSo)
{
    ui().press(QStringLiteral("btnread"));
    // With no stored row the window is expected to show this message and fill no field.
    EXPECT_EQ(t_.prompt.messages, QStringList{"没有保存的纳税户信息，请先从税控器中读取"});
    EXPECT_EQ(text("edttaxreg"), QString());
}

TEST_F(TaxpayerTest, UpdatingTheIdentityReadsTheCardAgain)
{
    // Only the first update is answered with this failure; the second press in this test succeeds.
    t_.device.queue(QStringLiteral("update_user_infCmd"), {0, QStringLiteral("更新失败"), {}});
    ui().press(QStringLiteral("btnupdate"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"更新失败"});
    // A failed update must not go on to read the card.
    EXPECT_EQ(t_.device.count(QStringLiteral("get_user_infCmd")), 0);
    EXPECT_FALSE(saveEnabled());

    t_.prompt.clear();
    ui().press(QStringLiteral("btnupdate"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"更新身份信息成功!"});
    EXPECT_EQ(text("edttaxreg"), QStringLiteral("440301123456789"));
    EXPECT_TRUE(saveEnabled());

    // After a failed read the old fields are no success to report.
    t_.prompt.clear();
    // From here on every card read fails, so the update that follows is expected to show the
    // read's own message and not "更新身份信息成功!".
    t_.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("无卡"), {}});
    ui().press(QStringLiteral("btnupdate"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"无卡"});
    EXPECT_FALSE(saveEnabled());
}

TEST_F(TaxpayerTest, TheMenuItemOpensTheWindowOnce)
{
    // The main form is given a logged-in operator and a machine number. N4 is triggered twice, and
    // only one subwindow may exist afterwards.
    t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    t_.session.setMachineNo(QStringLiteral("123456789012"));
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t_.services, t_.session, registry);
    for (int i = 0; i < 2; ++i)
        main.findChild<QAction*>(QStringLiteral("N4"))->trigger();
    const QList<QMdiSubWindow*> open = main.mdiArea()->subWindowList();
    ASSERT_EQ(open.size(), 1);
    EXPECT_NE(qobject_cast<Tfrmuserinfo*>(open.first()->widget()), nullptr);
    EXPECT_EQ(open.first()->widget()->windowTitle(), QStringLiteral("纳税人基本信息"));
}

} // namespace
