// SPDX-License-Identifier: MIT
// Several counters on one database: each counter stages its invoice under its own machine number, and a counter's
// recovery and its emptying of the staging touch only its own staged rows. The two counters are two commits with
// their own sessions, scripted devices and connections to one database: an SQLite file always, the PostgreSQL
// server that TALVANE_PG_TEST names as well (its public tables are made anew).
#include "connection_string.h"
#include "core/data_module.h"
#include "issuing/invoice_commit.h"
#include "issuing/issuing_form.h"
#include "issuing/tax_items_form.h"
#include "layout/fonts.h"
#include "masterdata/product_list_form.h"
#include "schema.h"
#include "support/issuing_setup.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

const QString kMachineA = QStringLiteral("111111111111");
const QString kMachineB = QStringLiteral("222222222222");
const QString kCodeA = QStringLiteral("11000613200000000001");
const QString kCodeB = QStringLiteral("11000613200000000002");

// One counter: its program folder, its own device (scripted) and session with its machine number, and its own
// connection to the shared database.
struct Counter {
    Counter(const QString& machineNo, const QString& invoiceCode, const QString& connectionString) : code(invoiceCode)
    {
        opened = !t.data.open(connectionString).has_value();
        t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t.session.setMachineNo(machineNo);
        t.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({code})});
        t.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2024-05-06 10:20:30"})});
        auto& issued = t.device.elements[ElementFamily::IssuedInvoice];
        issued.insert(QStringLiteral("userName"), QStringLiteral("演示商贸有限公司"));
        issued.insert(QStringLiteral("machineNo"), QStringLiteral("6200") + machineNo);
        issued.insert(QStringLiteral("userCode"), QStringLiteral("110101000000001"));
        issued.insert(QStringLiteral("waterCode"), QStringLiteral("9999") + machineNo + QStringLiteral("0001"));
        // Made once the database is open: the commit keeps the connection it finds.
        commit = std::make_unique<InvoiceCommit>(t.services, t.session, &parent);
    }
    void setCurrentInvoice(const QString& number)
    {
        t.device.reply(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({code, number})});
    }
    // The device's record of a sealed invoice, as the read-out by number gives it.
    void sealed(const QString& number, const QString& amount, const QString& water)
    {
        auto& e = t.device.elements[ElementFamily::InvdataNumber];
        e.insert(QStringLiteral("recordNumber"), QStringLiteral("1"));
        e.insert(QStringLiteral("packetFlag"), QStringLiteral("0"));
        e.insert(QStringLiteral("invNo1"), number);
        e.insert(QStringLiteral("billTypeNo1"), QStringLiteral("1"));
        e.insert(QStringLiteral("netPriceNo1"), amount);
        e.insert(QStringLiteral("waterCodeNo1"), water);
        e.insert(QStringLiteral("openTimeNo1"), QStringLiteral("2024-05-06"));
    }

    QTemporaryDir dir;
    QString code;
    TestServices t{dir.path()};
    QWidget parent;
    bool opened = false;
    std::unique_ptr<InvoiceCommit> commit;
};

class SharedDatabase : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    void SetUp() override
    {
        invlayout::installFontSubstitutions();
        ASSERT_NO_FATAL_FAILURE(makeFreshDatabase(GetParam(), dir_, connectionString_));
        if (IsSkipped())
            return;
        a_ = std::make_unique<Counter>(kMachineA, kCodeA, connectionString_);
        b_ = std::make_unique<Counter>(kMachineB, kCodeB, connectionString_);
        ASSERT_TRUE(a_->opened && b_->opened);
        ASSERT_TRUE(prepareIssuing(a_->dir.path(), a_->t.data.database(), {kMachineA, kMachineB}));
        ASSERT_TRUE(IniFile(configIniPath(b_->dir.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                               issuingPrintFolder(b_->dir.path())));
    }

    QStringList rows(const QString& statement)
    {
        QStringList out;
        QSqlQuery q(a_->t.data.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList columns;
            for (int i = 0; q.value(i).isValid(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }
    void exec(const QString& statement)
    {
        QSqlQuery q(a_->t.data.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Per staging table, the machine numbers of its rows.
    QStringList stagedMachines()
    {
        QStringList out;
        for (const QString& table : taldb::stagingTableNames())
            out << table + u':' +
                       rows(QStringLiteral("select machineno from %1 order by machineno").arg(table)).join(u',');
        return out;
    }

    QTemporaryDir dir_;
    QString connectionString_;
    std::unique_ptr<Counter> a_;
    std::unique_ptr<Counter> b_;
};

TEST_P(SharedDatabase, ACountersRecoveryLeavesTheOtherCountersStagedInvoiceAlone)
{
    // Counter A stopped after staging invoice 7: its device sealed it, the answer never arrived.
    ASSERT_TRUE(
        a_->commit->stage(draftFor(QStringLiteral("00000007"), kCodeA, QStringLiteral("甲"), QStringLiteral("12.30"))));
    const QStringList aStaged{"tb_billtemp:" + kMachineA, "tb_bill_itemtemp:" + kMachineA + u',' + kMachineA,
                              "tb_bill_shoptemp:" + kMachineA + u',' + kMachineA};
    ASSERT_EQ(stagedMachines(), aStaged);

    // Counter B, whose device knows no invoice 7, runs its recovery and issues its invoice 3.
    b_->setCurrentInvoice(QStringLiteral("00000003"));
    EXPECT_EQ(b_->commit->recover(), RecoveryOutcome::Nothing);
    const Invoice d = draftFor(QStringLiteral("00000003"), kCodeB, QStringLiteral("乙"), QStringLiteral("5.00"));
    EXPECT_EQ(b_->commit->commit(d).outcome, CommitOutcome::Stored) << b_->t.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(b_->commit->recover(), RecoveryOutcome::Nothing);
    EXPECT_EQ(stagedMachines(), aStaged) << "B's commit and recovery leave A's staged rows";
    EXPECT_EQ(b_->t.device.count(QStringLiteral("get_invdata_numberCmd")), 0) << "B never asked about A's invoice";

    // A's recovery finds invoice 7 sealed on its own device and stores it.
    a_->setCurrentInvoice(QStringLiteral("00000008"));
    a_->sealed(QStringLiteral("00000007"), QStringLiteral("12.30"), QStringLiteral("77777777777777777777"));
    EXPECT_EQ(a_->commit->recover(), RecoveryOutcome::Stored);
    EXPECT_EQ(
        rows(QStringLiteral("select invno, invcode, watercode, guestname, itemcount from tb_bill order by invno")),
        (QStringList{"00000003|" + kCodeB + "|9999" + kMachineB + "0001|乙|2",
                     "00000007|" + kCodeA + "|77777777777777777777|甲|2"}));
    EXPECT_EQ(rows(QStringLiteral("select invcode, count(*) from tb_bill_shop group by invcode order by invcode")),
              (QStringList{kCodeA + "|2", kCodeB + "|2"}));
    EXPECT_EQ(stagedMachines(), (QStringList{"tb_billtemp:", "tb_bill_itemtemp:", "tb_bill_shoptemp:"}));
}

TEST_P(SharedDatabase, AnUnsealedStagedInvoiceIsDiscardedByItsOwnCounterOnly)
{
    // Both counters left an invoice staged; A's device never sealed its own, B's did.
    ASSERT_TRUE(
        a_->commit->stage(draftFor(QStringLiteral("00000007"), kCodeA, QStringLiteral("甲"), QStringLiteral("12.30"))));
    ASSERT_TRUE(
        b_->commit->stage(draftFor(QStringLiteral("00000003"), kCodeB, QStringLiteral("乙"), QStringLiteral("5.00"))));
    a_->setCurrentInvoice(QStringLiteral("00000007"));
    EXPECT_EQ(a_->commit->recover(), RecoveryOutcome::Discarded);
    EXPECT_EQ(stagedMachines(),
              (QStringList{"tb_billtemp:" + kMachineB, "tb_bill_itemtemp:" + kMachineB + u',' + kMachineB,
                           "tb_bill_shoptemp:" + kMachineB + u',' + kMachineB}));
    b_->setCurrentInvoice(QStringLiteral("00000004"));
    b_->sealed(QStringLiteral("00000003"), QStringLiteral("5.00"), QStringLiteral("33333333333333333333"));
    EXPECT_EQ(b_->commit->recover(), RecoveryOutcome::Stored);
    EXPECT_EQ(rows(QStringLiteral("select invno, invcode from tb_bill")), QStringList{"00000003|" + kCodeB});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});
}

TEST_P(SharedDatabase, AnOlderDatabaseGetsTheColumnAndItsStagedInvoiceGoesToTheFirstCounter)
{
    // The staging tables as an older program made them, without the machine number, holding its staged invoice.
    for (const QString& table : taldb::stagingTableNames())
        exec(QStringLiteral("alter table %1 drop column machineno").arg(table));
    exec(QStringLiteral("insert into tb_billtemp values ('00000007', 1230, '金额', '2024-05-06 10:20', '管理员', "
                        "'现金', 1, ' ', ' ', '甲', 1, '%1', '')")
             .arg(kCodeA));
    exec(QStringLiteral("insert into tb_bill_itemtemp (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                        "shoptaxno, shopname, invcode) values ('00000007', '1', '1', '盒', 1230, 1230, '1', '茶叶', "
                        "'%1')")
             .arg(kCodeA));
    exec(QStringLiteral("insert into tb_bill_shoptemp (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                        "shoptaxno, shopname, invcode) values ('00000007', '1', 1000000, '盒', 1230, 1230, '1', "
                        "'茶叶', '%1')")
             .arg(kCodeA));

    a_->setCurrentInvoice(QStringLiteral("00000008"));
    a_->sealed(QStringLiteral("00000007"), QStringLiteral("12.30"), QStringLiteral("77777777777777777777"));
    EXPECT_EQ(a_->commit->recover(), RecoveryOutcome::Stored);
    EXPECT_EQ(rows(QStringLiteral("select invno, watercode from tb_bill")),
              QStringList{"00000007|77777777777777777777"});
    // The column is there for every counter from now on, and B issues into it.
    b_->setCurrentInvoice(QStringLiteral("00000003"));
    EXPECT_EQ(b_->commit->recover(), RecoveryOutcome::Nothing);
    ASSERT_TRUE(
        b_->commit->stage(draftFor(QStringLiteral("00000003"), kCodeB, QStringLiteral("乙"), QStringLiteral("5.00"))));
    EXPECT_EQ(rows(QStringLiteral("select machineno from tb_billtemp")), QStringList{kMachineB});
}

// The tax items a device reports: number, Chinese name and rate per item.
void scriptTaxItems(FakeDevice& device, const QList<QStringList>& items)
{
    auto& tax = device.elements[ElementFamily::TaxInfo];
    tax.clear();
    tax.insert(QStringLiteral("taxitemRecordNumber"), QString::number(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        const QString n = QString::number(i + 1);
        tax.insert(QStringLiteral("taxitemNumberNo") + n, items[i][0]);
        tax.insert(QStringLiteral("itemChineseNameNo") + n, items[i][1]);
        tax.insert(QStringLiteral("taxRateNo") + n, items[i][2]);
        tax.insert(QStringLiteral("itemEnglishNameNo") + n, QString());
    }
}

// Reads the counter's device's tax items in the tax item window and saves them.
void loadTaxItems(Counter& counter)
{
    counter.t.prompt.messages.clear();
    Tfrmkinditem window(counter.t.services, counter.t.session);
    window.show();
    WindowDriver ui(window);
    ui.press(QStringLiteral("btnread"));
    ui.press(QStringLiteral("btnsave"));
    EXPECT_EQ(counter.t.prompt.messages, QStringList{"税目信息插入成功"});
}

// The tax item numbers the counter's issuing form offers.
QStringList offeredTaxItems(Counter& counter)
{
    Tfrm_openinv form(counter.t.services, counter.t.session);
    form.show();
    auto* list = form.findChild<QComboBox*>(QStringLiteral("com_tax"));
    QStringList numbers;
    for (int i = 0; list && i < list->count(); ++i)
        numbers << list->itemText(i);
    return numbers;
}

// The rate the counter's product list hands on with the product of tax item 1.
QString rateOfChosenProduct(Counter& counter)
{
    TForm14 list(counter.t.services, counter.t.session);
    list.show();
    WindowDriver(list).doubleClickRow(QStringLiteral("DBGrid1"), 0);
    return list.results().value(QStringLiteral("taxrate")).toString();
}

// Each counter's device has tax items of its own. Each counter's tax item window stores its device's list under its
// machine number and, on a new read, replaces that list only; each counter's issuing form offers its own numbers,
// and a product of tax item 1 carries each counter's own rate.
TEST_P(SharedDatabase, EachCounterLoadsKeepsAndUsesItsOwnTaxItems)
{
    scriptTaxItems(a_->t.device, {{"1", "商品销售", "17.00"}, {"2", "餐饮业", "3.00"}});
    scriptTaxItems(b_->t.device, {{"1", "服务业", "5.00"}, {"4", "建筑业", "3.00"}});
    ASSERT_NO_FATAL_FAILURE(loadTaxItems(*a_));
    ASSERT_NO_FATAL_FAILURE(loadTaxItems(*b_));
    const QString items = QStringLiteral("select machineno, slbh, taxitem_name, taxrate from tb_slxx order by "
                                         "machineno, slbh");
    const QStringList bItems{kMachineB + "|1|服务业|500", kMachineB + "|4|建筑业|300"};
    EXPECT_EQ(rows(items), QStringList({kMachineA + "|1|商品销售|1700", kMachineA + "|2|餐饮业|300"}) + bItems);

    exec(QStringLiteral("insert into tb_item (item_no, item_name, unit1, out_price, tax_no) values ('P01', '绿茶', "
                        "'罐', 125000, '1')"));
    EXPECT_EQ(rateOfChosenProduct(*a_), QStringLiteral("0.1700"));
    EXPECT_EQ(rateOfChosenProduct(*b_), QStringLiteral("0.0500"));

    // A's device now reports another list: A's window empties and reloads A's items only.
    scriptTaxItems(a_->t.device, {{"3", "加工修理", "17.00"}});
    ASSERT_NO_FATAL_FAILURE(loadTaxItems(*a_));
    EXPECT_EQ(rows(items), QStringList{kMachineA + "|3|加工修理|1700"} + bItems);
    a_->setCurrentInvoice(QStringLiteral("00000001"));
    b_->setCurrentInvoice(QStringLiteral("00000001"));
    EXPECT_EQ(offeredTaxItems(*a_), QStringList{"3"});
    EXPECT_EQ(offeredTaxItems(*b_), (QStringList{"1", "4"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedDatabase, ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<taldb::Engine>& engine) {
                             return engine.param == taldb::Engine::SQLite ? std::string("SQLite")
                                                                          : std::string("PostgreSQL");
                         });

} // namespace
