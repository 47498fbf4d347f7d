// SPDX-License-Identifier: MIT
#include "core/data_module.h"
#include "core/gbk.h"
#include "core/ini_file.h"
#include "core/readout_model.h"
#include "core/seller.h"
#include "core/session.h"
#include "core/sql.h"
#include "masterdata/class_tree.h"
#include "support/fakes.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace talvane;
using talvane::fixtures::FakeDevice;
using talvane::fixtures::ScriptedPrompt;

namespace {

TEST(IniFile, ReadsDefaultsKeepsOtherEntriesAndNeverOverwritesAnUnreadableFile)
{
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("config.ini")));
    // A missing file gives back the default passed in.
    EXPECT_EQ(ini.read(QStringLiteral("库房管理系统"), QStringLiteral("系统配置"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Values containing '=' and ';' are written and read back unchanged, and a second section sits
    // beside the first.
    ASSERT_TRUE(ini.write(QStringLiteral("库房管理系统"), QStringLiteral("系统配置"), QStringLiteral("a=b;c")));
    ASSERT_TRUE(ini.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com2")));
    EXPECT_EQ(ini.read(QStringLiteral("库房管理系统"), QStringLiteral("系统配置")), QStringLiteral("a=b;c"));
    EXPECT_EQ(ini.read(QStringLiteral("comset"), QStringLiteral("value")), QStringLiteral("com2"));
    // A key missing from an existing section still falls back to the default.
    EXPECT_EQ(ini.read(QStringLiteral("comset"), QStringLiteral("other"), QStringLiteral("x")), QStringLiteral("x"));

    // A folder where the file should be cannot be read: the default comes back and writing refuses.
    const IniFile blocked(dir.filePath(QStringLiteral("sub")));
    // The path is made a directory after the IniFile was built, so reading fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    bool unreadable = false;
    // Reading a blocked file returns the default and reports it through the out flag.
    EXPECT_EQ(blocked.read(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("usb"), &unreadable),
              QStringLiteral("usb"));
    EXPECT_TRUE(unreadable);
    // Writing refuses with false and leaves the blocked path as it is.
    EXPECT_FALSE(blocked.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")));
}

TEST(Gbk, ConvertsAndCutsOnCharacterBoundaries)
{
    EXPECT_EQ(toGbk(QStringLiteral("中国")), QByteArray("\xD6\xD0\xB9\xFA"));
    EXPECT_EQ(fromGbk(QByteArray("\xD6\xD0\xB9\xFA")), QStringLiteral("中国"));
    // One byte per ASCII letter and two for this character: 1 + 1 + 2 = 4.
    EXPECT_EQ(gbkLength(QStringLiteral("ab中")), 4);
    // "a中国" is 1 + 2 + 2 = 5 bytes. Cutting at 4 would split the last character, so the prefix
    // stops at 3 bytes, "a中".
    EXPECT_EQ(gbkPrefix(toGbk(QStringLiteral("a中国")), 4), toGbk(QStringLiteral("a中")));
    EXPECT_EQ(toGbkExact(QStringLiteral("a中·")), QByteArray("a\xD6\xD0\xA1\xA4"));
    // An empty string converts to an empty array, not to nullopt.
    EXPECT_EQ(toGbkExact(QString()), QByteArray());
    // Any character without a GBK form, including a lone surrogate, makes the whole exact
    // conversion nullopt.
    for (const QString& foreign :
         {QStringLiteral("a¥"), QStringLiteral("😀"), QStringLiteral("한"), QString(QChar(0xD800))})
        EXPECT_EQ(toGbkExact(foreign), std::nullopt) << "no GBK form: " << foreign.toStdString();
    DeviceReply reply{0, toGbk(QStringLiteral("打开端口失败  "))};
    // Trailing spaces are trimmed from the reply text.
    EXPECT_EQ(reply.text(30), QStringLiteral("打开端口失败"));
    // A limit of 5 bytes fits two two-byte characters; a third would need 6, so it is left out.
    EXPECT_EQ(reply.text(5), QStringLiteral("打开"));
}

TEST(Padding, CountsGbkBytesAndAddsOneMoreThanTheGap)
{
    struct Case {
        bool left;
        QString text, pad;
        int width;
        QString expected;
    };
    // Padding adds width minus length plus one. "1" at width 7 adds 7 zeros, giving 8 characters;
    // "ab" at width 18 adds 17 spaces. Text already longer than the width stays as it is. "中国"
    // counts 4 GBK bytes, so width 6 adds 3 spaces.
    const Case cases[] = {
        {true, QStringLiteral("1"), QStringLiteral("0"), 7, QStringLiteral("00000001")},
        {false, QStringLiteral("ab"), QStringLiteral(" "), 18, QStringLiteral("ab") + QString(17, u' ')},
        {false, QString(19, u'x'), QStringLiteral(" "), 18, QString(19, u'x')},
        {true, QString(20, u'x'), QStringLiteral(" "), 18, QString(20, u'x')},
        {false, QStringLiteral("中国"), QStringLiteral(" "), 6, QStringLiteral("中国") + QString(3, u' ')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left ? PadLeft(c.text, c.pad, c.width) : PadRight(c.text, c.pad, c.width), c.expected)
            << c.text.toStdString();
    }
}

class DatabaseFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A fresh SQLite database for each test; the prompt collects the messages a Sql call
        // shows.
        ASSERT_EQ(data_.open(fixtures::sqliteConnectionString(fixtures::createSqliteDatabase(dir_))), std::nullopt);
    }

    QTemporaryDir dir_;
    Tdata data_{dir_.path()};
    ScriptedPrompt prompt_;
};

TEST_F(DatabaseFixture, FillClassTreePlacesChildrenAfterParentsAndStopsOnOrphans)
{
    // The child "饮料" is inserted before its parent, and "孤儿" names a parent that does not exist.
    for (const char* row : {"('饮料','食品')", "('食品',NULL)", "('果汁','饮料')", "('孤儿','不存在')"})
        ASSERT_TRUE(Sql(data_.database(), prompt_)
                        .execute(QStringLiteral("insert into tb_class values%1").arg(QString::fromUtf8(row))));
    QTreeWidget tree;
    FillClassTree(tree, Sql(data_.database(), prompt_), QStringLiteral("select class_name, class_parent from tb_class"),
                  QStringLiteral("商品分类"));
    // Only the caption root sits at the top; "食品" is its single child, and the rest hang below it.
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->childCount(), 1);
    QTreeWidgetItem* juice = FindTreeNode(root, QStringLiteral("果汁"));
    ASSERT_NE(juice, nullptr);
    EXPECT_EQ(juice->parent()->text(0), QStringLiteral("饮料"));
    // The test expects 1 under kImageRole for this node.
    EXPECT_EQ(juice->data(0, kImageRole).toInt(), 1);
    EXPECT_EQ(FindTreeNode(root, QStringLiteral("孤儿")), nullptr);
}

TEST_F(DatabaseFixture, FillClassTreeReportsAFailingStatementAndKeepsTheRoot)
{
    QTreeWidget tree;
    // The select names a table that does not exist.
    FillClassTree(tree, Sql(data_.database(), prompt_), QStringLiteral("select class_name from no_table"),
                  QStringLiteral("商品分类"));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);
    // The failure is shown once, and the root stays with no children.
    EXPECT_EQ(prompt_.messages, QStringList{"数据库连接错误！"});
}

// The seller an invoice names, for each kind of counter: its own taxpayer row first, then the user card; the
// taxpayer row alone for the reports. A row of another counter sharing the database is never this counter's.
TEST(SellerReader, TheCountersOwnRowThenTheUserCard)
{
    QTemporaryDir dir;
    fixtures::TestServices t(dir.path());
    ASSERT_EQ(t.data.open(fixtures::sqliteConnectionString(fixtures::createSqliteDatabase(dir))), std::nullopt);
    QSqlQuery q(t.data.database());
    // One row carries this counter's machine number, the other an empty one.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_identinfo (taxreg, corpname, machineno) values "
                                      "('110101000000001', '演示商贸有限公司', '123456789012'), "
                                      "('110101000000002', '无编号柜台', '')")));
    auto& card = t.device.elements[ElementFamily::UserInfo];
    // The card's values carry spaces that the reader trims.
    card.insert(QStringLiteral("taxNumber"), QStringLiteral(" 440301123456789 "));
    card.insert(QStringLiteral("userName"), QStringLiteral("深圳市甲商贸有限公司 "));

    struct Case {
        const char* what;
        const char* machineNo;
        bool training;
        bool cardAnswers;
        SellerSource source;
        const char* taxNo;
        const char* name;
        int cardReads;
        const char* ownRow; // the tax number of the counter's row, none: nullptr
    };
    // The own row is found without touching the card. An empty machine number matches the row with
    // the empty machine number. Another counter's number matches no row and falls back to one card
    // read. A card that answers with an error leaves no seller. Training gives no seller and no
    // card read.
    const Case cases[] = {
        {"its own row", "123456789012", false, true, SellerSource::TaxpayerRow, "110101000000001", "演示商贸有限公司",
         0, "110101000000001"},
        {"no machine number yet", "", false, true, SellerSource::TaxpayerRow, "110101000000002", "无编号柜台", 0,
         "110101000000002"},
        {"another counter's row only", "210987654321", false, true, SellerSource::UserCard, "440301123456789",
         "深圳市甲商贸有限公司", 1, nullptr},
        {"no row, no card", "210987654321", false, false, SellerSource::None, "", "", 1, nullptr},
        {"training", "123456789012", true, true, SellerSource::None, "", "", 0, "110101000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reads are counted per case, and replies are cleared so only the failing-card case
        // scripts an error.
        const int readsBefore = t.device.count(QStringLiteral("get_user_infCmd"));
        t.device.replies.clear();
        if (!c.cardAnswers)
            t.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("请插入用户卡"), {}});
        t.session.setMachineNo(QString::fromLatin1(c.machineNo));
        t.session.setTraining(c.training);
        const SellerRead read = ReadSeller(t.data.database(), t.device, t.session);
        EXPECT_EQ(read.source, c.source);
        EXPECT_EQ(read.seller.taxNo, QString::fromUtf8(c.taxNo));
        EXPECT_EQ(read.seller.name, QString::fromUtf8(c.name));
        EXPECT_FALSE(read.databaseError);
        EXPECT_EQ(t.device.count(QStringLiteral("get_user_infCmd")) - readsBefore, c.cardReads);

        // The reports read the row alone, in training too.
        const SellerRead row = ReadTaxpayerSeller(t.data.database(), t.session.machineNo());
        // The report reader takes the machine number alone, so training does not hide the row.
        EXPECT_EQ(row.source, c.ownRow ? SellerSource::TaxpayerRow : SellerSource::None);
        EXPECT_EQ(row.seller.taxNo, QString::fromUtf8(c.ownRow));
    }
    EXPECT_TRUE(t.prompt.messages.isEmpty());
}

// A taxpayer table that cannot be read is an error the reader hands back; the windows' readers show it, the
// invoice's seller then comes from the user card and a report gets nothing to print.
TEST(SellerReader, AnUnreadableTaxpayerTableIsAnErrorNotAnEmptySeller)
{
    QTemporaryDir dir;
    fixtures::TestServices t(dir.path());
    ASSERT_EQ(t.data.open(fixtures::sqliteConnectionString(fixtures::createSqliteDatabase(dir))), std::nullopt);
    // Dropping the table makes every read of the taxpayer row fail.
    ASSERT_TRUE(QSqlQuery(t.data.database()).exec(QStringLiteral("drop table tb_identinfo")));
    t.device.elements[ElementFamily::UserInfo].insert(QStringLiteral("taxNumber"), QStringLiteral("440301123456789"));
    t.session.setMachineNo(QStringLiteral("123456789012"));

    const SellerRead row = ReadTaxpayerSeller(t.data.database(), t.session.machineNo());
    EXPECT_TRUE(row.databaseError);
    EXPECT_EQ(row.source, SellerSource::None);
    const SellerRead read = ReadSeller(t.data.database(), t.device, t.session);
    EXPECT_TRUE(read.databaseError);
    EXPECT_EQ(read.source, SellerSource::UserCard);
    EXPECT_TRUE(t.prompt.messages.isEmpty()) << "the core readers tell nobody";

    // The service overloads prompt on the error: ReadSeller still returns the card's tax number,
    // and ReadTaxpayerSeller returns an empty optional. That makes the two messages below.
    EXPECT_EQ(ReadSeller(t.services, t.session, nullptr).taxNo, QStringLiteral("440301123456789"));
    EXPECT_FALSE(ReadTaxpayerSeller(t.services, t.session, nullptr).has_value());
    EXPECT_EQ(t.prompt.texts(fixtures::PromptKind::Error), (QStringList{"数据库连接错误！", "数据库连接错误！"}));
}

QStringList columnTexts(const ReadoutModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

TEST(DeviceRoutines, TaxItemsFillTheGridUnderItsCaptions)
{
    FakeDevice device;
    ReadoutModel grid(TaxItemColumns());
    QStringList captions;
    for (int column = 0; column < grid.columnCount(); ++column)
        captions << grid.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"税目索引号", "税目中文名称", "税率", "税目英文名称"}));

    device.elements[ElementFamily::TaxInfo] = {{"taxitemRecordNumber", "0"}};
    // A zero record count is a successful read with no rows.
    EXPECT_TRUE(LoadTaxItems(grid, device));
    EXPECT_EQ(grid.rowCount(), 0) << "the header alone";

    // Item 2 has no Chinese or English name, so those cells stay empty. " 1 " and "餐饮 " are
    // trimmed.
    device.elements[ElementFamily::TaxInfo] = {{"taxitemRecordNumber", "2"},    {"taxitemNumberNo1", " 1 "},
                                               {"itemChineseNameNo1", "餐饮 "}, {"taxRateNo1", "5"},
                                               {"itemEnglishNameNo1", "food"},  {"taxitemNumberNo2", "2"},
                                               {"taxRateNo2", "17.5"}};
    EXPECT_TRUE(LoadTaxItems(grid, device));
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(columnTexts(grid, 0), (QStringList{"1", "2"}));
    EXPECT_EQ(columnTexts(grid, 1), (QStringList{"餐饮", ""})) << "an unreadable value leaves its cell empty";
    // Rates are divided by 100 and shown with four decimals: 5 becomes 0.0500 and 17.5 becomes
    // 0.1750.
    EXPECT_EQ(columnTexts(grid, 2), (QStringList{"0.0500", "0.1750"}));
    EXPECT_EQ(columnTexts(grid, 3), (QStringList{"food", ""}));

    // The scripted error reply makes the read fail and hands its text back through reply.
    device.reply(QStringLiteral("get_tax_infCmd"), {0, QStringLiteral("卡错误"), {}});
    DeviceReply reply;
    EXPECT_FALSE(LoadTaxItems(grid, device, &reply));
    EXPECT_EQ(reply.text(30), QStringLiteral("卡错误"));
    EXPECT_EQ(grid.rowCount(), 0) << "a failed read leaves no earlier item looking current";
}

TEST(DeviceRoutines, InvoiceRollsAreClearedBeforeEveryRead)
{
    FakeDevice device;
    ReadoutModel rolls(InvoiceRollColumns());
    EXPECT_EQ(rolls.headerData(0, Qt::Horizontal).toString(), QStringLiteral("卷号"));
    EXPECT_EQ(rolls.headerData(3, Qt::Horizontal).toString(), QStringLiteral("发票终止号码"));
    const QMap<QString, QString> twoRolls = {{"invoiceReel", "2"}, {"invoiceCodeNo1", "c1 "}, {"startInvNo1", "1"},
                                             {"endInvNo1", "100"}, {"invoiceCodeNo2", "c2"},  {"startInvNo2", "101"},
                                             {"endInvNo2", "200"}};
    QMap<QString, QString>& values = device.elements[ElementFamily::DeliverInv];
    values = twoRolls;
    // A full read returns 1, and codes are trimmed ("c1 " becomes "c1").
    EXPECT_EQ(LoadInvoiceRolls(rolls, device), 1);
    EXPECT_EQ(columnTexts(rolls, 0), (QStringList{"1", "2"}));
    EXPECT_EQ(columnTexts(rolls, 1), (QStringList{"c1", "c2"}));
    EXPECT_EQ(columnTexts(rolls, 3), (QStringList{"100", "200"}));

    // Every way of failing leaves no roll of the earlier read behind.
    device.reply(QStringLiteral("send_deliver_invCmd"), {0, QStringLiteral("无发票"), {}});
    DeviceReply reply;
    EXPECT_EQ(LoadInvoiceRolls(rolls, device, &reply), 0);
    EXPECT_EQ(reply.text(30), QStringLiteral("无发票"));
    EXPECT_EQ(rolls.rowCount(), 0);

    device.replies.clear();
    EXPECT_EQ(LoadInvoiceRolls(rolls, device), 1);
    // Without the roll count the read fails even though it follows a successful read, and it
    // leaves no rows.
    values.remove(QStringLiteral("invoiceReel"));
    EXPECT_EQ(LoadInvoiceRolls(rolls, device), 0);
    EXPECT_EQ(rolls.rowCount(), 0);

    values = twoRolls;
    // With the second roll's start number missing, the read returns 0 and keeps only the first,
    // complete roll.
    values.remove(QStringLiteral("startInvNo2"));
    EXPECT_EQ(LoadInvoiceRolls(rolls, device), 0) << "the second roll lacks its first number";
    EXPECT_EQ(columnTexts(rolls, 1), QStringList{"c1"}) << "only whole rolls are shown";
}

} // namespace
