// SPDX-License-Identifier: MIT
// The goods list "货物清单" and its entry dialog "货物信息", driven by object name: rows added, edited and
// deleted, the fixed-point amounts and taxes, the product taken from the product list, and the printed list.
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/window_registry.h"
#include "masterdata/goods_list_entry.h"
#include "masterdata/goods_list_form.h"
#include "masterdata/product_list_form.h"
#include "printing/fonts.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Opens the product list as the main window does: made anew and run through the dialog runner.
class ProductListOpener final : public WindowOpener {
  public:
    ProductListOpener(AppServices& services, Session& session) : services_(services), session_(session) {}
    // Only the modal path is used here; a non-modal open of any window name yields no widget.
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    // Builds the product list "Form14" fresh on each call, runs it through the services' dialog
    // runner, copies its results out when a map is given, and returns the runner's result; any
    // other window name returns -1.
    int runModal(const QString& name, const QVariantMap&, QVariantMap* results) override
    {
        if (name != QLatin1String("Form14"))
            return -1;
        // The list lives only for this call, so its results are read before it goes out of scope.
        TForm14 list(services_, session_);
        const int result = services_.dialogs.run(list);
        if (results)
            *results = list.results();
        return result;
    }

  private:
    // Held by reference, not owned: the fixture declares the services and session before this
    // opener, so they outlive it.
    AppServices& services_;
    Session& session_;
};

// The boxes of the entry dialog in order, as the operator types them; Enter moves on from each.
struct Typed {
    // Text for boxes Edit1 to Edit5 and Edit7, in that order; an empty string leaves the box
    // cleared.
    QString name, spec, unit, quantity, price, rate;
};

// Each test gets a fresh temporary folder, database and goods list window, opened with fixed
// buyer, seller, invoice number and invoice code arguments.
class GoodsListTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Opened before the window is constructed, so the window starts on a ready database; an
        // empty optional means no error was reported.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // The session asks this opener for windows requested by name, so the entry dialog's
        // product button reaches ProductListOpener.
        t_.session.setWindowOpener(&opener_);
        window_ = std::make_unique<Tfrm_hwqd>(t_.services, t_.session);
        // These arguments fill the header boxes the first test checks and the header of the
        // printed list in the last test.
        window_->setArguments({{QStringLiteral("buyer"), QStringLiteral("乙公司")},
                               {QStringLiteral("seller"), QStringLiteral("演示商贸有限公司")},
                               {QStringLiteral("invno"), QStringLiteral("00000007")},
                               {QStringLiteral("invcode"), QStringLiteral("11000613200000000001")}});
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }

    // Fails the test unless the widget becomes active within a second, so that keys sent
    // afterwards reach it.
    static void activate(QWidget& w)
    {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 1000));
    }
    // Types the boxes with Enter after each (the rate's Enter moves on to the tax box), then saves.
    static void typeAndSave(QDialog& d, const Typed& t, bool save = true)
    {
        activate(d);
        WindowDriver ui(d);
        const std::pair<const char*, QString> boxes[] = {{"Edit1", t.name},     {"Edit2", t.spec},  {"Edit3", t.unit},
                                                         {"Edit4", t.quantity}, {"Edit5", t.price}, {"Edit7", t.rate}};
        for (const auto& [box, text] : boxes) {
            // Disabled boxes are skipped: while a row is being edited Edit1 and Edit2 are locked,
            // so the row's name and spec stay as they were.
            if (!ui.find<QLineEdit>(QString::fromLatin1(box))->isEnabled())
                continue;
            // Clearing first replaces whatever the dialog opened with, such as the row's own
            // values when editing.
            ui.clear(QString::fromLatin1(box));
            ui.type(QString::fromLatin1(box), text);
            ui.key(QString::fromLatin1(box), Qt::Key_Return);
        }
        // With save false the dialog stays open, so the caller can press another button, as the
        // cancel case does.
        if (save)
            ui.press(QStringLiteral("BitBtn1"));
    }
    // The handler is queued before the press because the dialog runs modally inside it, and the
    // expectation must already exist when "frm_qdshop" opens.
    void add(const Typed& t)
    {
        t_.dialogs.expect(QStringLiteral("frm_qdshop"), [t](QDialog& d) { typeAndSave(d, t); });
        ui_->press(QStringLiteral("BitBtn1"));
    }
    // Reads the eight shown cells of a grid row: name, spec, unit, quantity, price, amount, rate
    // and tax, the order the tests compare against.
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 8; ++c)
            cells << ui_->cell(QStringLiteral("DBGrid1"), r, c);
        return cells;
    }
    // Counts the view's model rows, so with a filter typed only the rows shown are counted.
    int rowCount() const { return ui_->find<QTableView>(QStringLiteral("DBGrid1"))->model()->rowCount(); }

    // Declared first so the folder outlives the services and window built on it, since members are
    // destroyed in reverse order.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    ProductListOpener opener_{t_.services, t_.session};
    std::unique_ptr<Tfrm_hwqd> window_;
    std::unique_ptr<WindowDriver> ui_;
};

TEST_F(GoodsListTest, RowsAreComputedInFixedPointAndStoreTheRateAsAWholePercent)
{
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("货物清单"));
    EXPECT_EQ(ui_->text(QStringLiteral("Panel1")), QStringLiteral("货物或劳务销货清单"));
    EXPECT_EQ(ui_->text(QStringLiteral("E_buyer")), QStringLiteral("乙公司"));
    EXPECT_EQ(ui_->text(QStringLiteral("E_invno")), QStringLiteral("00000007"));

    struct Case {
        Typed typed;
        QString amount, rate, tax;
    };
    // Worked row: quantity 3 times price 2 gives an amount of 6.00, and at rate 0.17 the tax is
    // 6.00 × 0.17 = 1.02; an empty rate shows as 0% with a tax of 0.00.
    const Case cases[] = {
        {{"茶叶", "250克", "罐", "3", "2.5", ""}, "7.50", "0%", "0.00"},
        {{"矿泉水", "550ml", "瓶", "3", "2", "0.17"}, "6.00", "17%", "1.02"},
        // Held to four decimals: 1.005 is 1.0050, not a binary 1.00499..., and shows as 1.01.
        {{"运费", "", "次", "1.005", "1", "0.13"}, "1.01", "13%", "0.13"},
        // The rate's whole percent, cut: 0.175 is 17%.
        {{"纸箱", "大", "个", "2", "0.35", "0.175"}, "0.70", "17%", "0.12"},
        // Numbers that do not parse count as 0.
        {{"样品", "", "件", "1..2", "5", "0.17"}, "0.00", "17%", "0.00"},
    };
    for (const Case& c : cases)
        add(c.typed);
    // Each case adds exactly one row.
    ASSERT_EQ(rowCount(), static_cast<int>(std::size(cases)));
    for (int r = 0; r < rowCount(); ++r) {
        const Case& c = cases[r];
        EXPECT_EQ(row(r), (QStringList{c.typed.name, c.typed.spec, c.typed.unit, c.typed.quantity, c.typed.price,
                                       c.amount, c.rate, c.tax}))
            << r;
    }
    // No message was shown for any case, including the unparsable quantity.
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
}

TEST_F(GoodsListTest, EditingShowsTheRateAgainAndOverwritesTheCurrentRowDeletingNeedsNoQuestion)
{
    // Deleting with an empty list does nothing.
    ui_->press(QStringLiteral("BitBtn2"));
    EXPECT_EQ(rowCount(), 0);
    add({"茶叶", "250克", "罐", "3", "2", "0.17"});
    add({"咖啡", "罐装", "罐", "1", "30", "0.13"});

    QStringList shown;
    bool locked = false;
    // Records what the edit dialog shows before typing, namely the eight boxes with Edit6 the
    // amount, Edit7 the rate as a fraction and Edit8 the tax, and whether name, spec and the
    // product button are disabled.
    t_.dialogs.expect(QStringLiteral("frm_qdshop"), [&](QDialog& d) {
        WindowDriver ui(d);
        for (int i = 1; i <= 8; ++i)
            shown << ui.text(QStringLiteral("Edit%1").arg(i));
        locked = !ui.find<QLineEdit>(QStringLiteral("Edit1"))->isEnabled() &&
                 !ui.find<QLineEdit>(QStringLiteral("Edit2"))->isEnabled() &&
                 !ui.find<QToolButton>(QStringLiteral("SpeedButton1"))->isEnabled();
        typeAndSave(d, {"", "", "罐", "4", "2", "0.06"});
    });
    ui_->doubleClickRow(QStringLiteral("DBGrid1"), 0);
    EXPECT_EQ(shown, (QStringList{"茶叶", "250克", "罐", "3", "2", "6.00", "0.17", "1.02"}));
    EXPECT_TRUE(locked);
    // The new quantity 4 at price 2 gives 8.00, and rate 0.06 is stored as 6% with a tax of 8.00 ×
    // 0.06 = 0.48; name and spec keep their old values.
    EXPECT_EQ(row(0), (QStringList{"茶叶", "250克", "罐", "4", "2", "8.00", "6%", "0.48"}));

    // "退出" of the dialog changes nothing.
    t_.dialogs.expect(QStringLiteral("frm_qdshop"), [](QDialog& d) {
        // The typed values are left unsaved and BitBtn2 closes the dialog, so row 1 keeps 1 × 30 =
        // 30.00 at 13% with a tax of 3.90.
        typeAndSave(d, {"", "", "箱", "9", "9", "0.5"}, false);
        WindowDriver(d).press(QStringLiteral("BitBtn2"));
    });
    ui_->doubleClickRow(QStringLiteral("DBGrid1"), 1);
    EXPECT_EQ(row(1), (QStringList{"咖啡", "罐装", "罐", "1", "30", "30.00", "13%", "3.90"}));

    ui_->selectRow(QStringLiteral("DBGrid1"), 0);
    ui_->press(QStringLiteral("BitBtn2"));
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(row(0).first(), QStringLiteral("咖啡"));
    // Neither the delete of a row nor the press on the empty list asked a question.
    EXPECT_TRUE(t_.prompt.log.empty());
}

TEST_F(GoodsListTest, SortedAndNarrowedRowsAreEditedAndDeletedAsShown)
{
    add({"茶叶", "250克", "罐", "3", "2", "0.17"});
    add({"咖啡", "罐装", "罐", "1", "30", "0.13"});
    add({"纸箱", "大", "个", "10", "12", "0.06"});
    // As text the amounts would read 120.00, 30.00, 6.00 and the rates 13%, 17%, 6%.
    ui_->clickHeader(QStringLiteral("DBGrid1"), 5);
    EXPECT_EQ(ui_->column(QStringLiteral("DBGrid1"), 5), (QStringList{"6.00", "30.00", "120.00"}));
    ui_->clickHeader(QStringLiteral("DBGrid1"), 6);
    EXPECT_EQ(ui_->column(QStringLiteral("DBGrid1"), 6), (QStringList{"6%", "13%", "17%"}));

    // The first row shown is the box, the third of the list.
    t_.dialogs.expect(QStringLiteral("frm_qdshop"), [](QDialog& d) {
        typeAndSave(d, {"", "", "个", "5", "12", "0.06"});
    });
    // Row 0 of the sorted view is the one edited: 5 × 12 = 60.00, and at 6% the tax is 3.60.
    ui_->doubleClickRow(QStringLiteral("DBGrid1"), 0);
    EXPECT_EQ(row(0), (QStringList{"纸箱", "大", "个", "5", "12", "60.00", "6%", "3.60"}));

    // The filter narrows the grid to the coffee row, so row 0 is now that row and it is the one
    // deleted.
    ui_->type(QStringLiteral("DBGrid1_filter"), QStringLiteral("咖啡"));
    ASSERT_EQ(rowCount(), 1);
    ui_->selectRow(QStringLiteral("DBGrid1"), 0);
    ui_->press(QStringLiteral("BitBtn2"));
    EXPECT_EQ(rowCount(), 0);
    // With no row shown, nothing hidden is deleted.
    ui_->press(QStringLiteral("BitBtn2"));
    ui_->clear(QStringLiteral("DBGrid1_filter"));
    // The remaining rows return in rate order, the box at 6% before the tea at 17%.
    EXPECT_EQ(ui_->column(QStringLiteral("DBGrid1"), 0), (QStringList{"纸箱", "茶叶"}));
}

TEST_F(GoodsListTest, TheProductListFillsTheEntryBoxesWithTheProductsRate)
{
    QSqlQuery q(t_.data.database());
    // The expected boxes show this rate record's 1700 as 0.1700 and the item's price 125000 as
    // 12.50.
    ASSERT_TRUE(q.exec("insert into tb_slxx values (2, 'null', '商业', 'null', 1700, 1, '')"));
    ASSERT_TRUE(q.exec("insert into tb_item values ('P01', '绿茶', 'LC', '250克', '罐', 0, 125000, '茶叶', '2')"));
    QStringList shown;
    t_.dialogs.expect(QStringLiteral("frm_qdshop"), [&](QDialog& d) {
        // Queued inside the entry handler so it is in place when SpeedButton1 opens the product
        // list; double-clicking the first row picks the product.
        t_.dialogs.expect(QStringLiteral("Form14"),
                          [](QDialog& list) { WindowDriver(list).doubleClickRow(QStringLiteral("DBGrid1"), 0); });
        WindowDriver ui(d);
        ui.press(QStringLiteral("SpeedButton1"));
        for (int i = 1; i <= 8; ++i)
            shown << ui.text(QStringLiteral("Edit%1").arg(i));
        ui.press(QStringLiteral("BitBtn1"));
    });
    ui_->press(QStringLiteral("BitBtn1"));
    // The product fills the name, spec, unit, price and rate boxes, the quantity reads 1, and the
    // amount and tax still read 0 since nothing was typed.
    EXPECT_EQ(shown, (QStringList{"绿茶", "250克", "罐", "1", "12.50", "0", "0.1700", "0"}));
    // Saved as shown: the row keeps an amount and tax of 0 and stores the rate as 17%.
    EXPECT_EQ(row(0), (QStringList{"绿茶", "250克", "罐", "1", "12.50", "0", "17%", "0"}));
}

// pdftotext may answer CJK compatibility radicals (⾦ for 金): compare in NFKC.
QString pdfText(const QString& pdf)
{
    // Runs the external pdftotext tool, with "-" sending the text to standard output.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // A run longer than 30 seconds or a nonzero exit records a failure and returns empty text, so
    // every check on the text fails as well.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

TEST_F(GoodsListTest, ThePrintedListNamesBuyerSellerCodeAndNumberAndHoldsEveryRow)
{
    installFontSubstitutions();
    const QString folder = QDir(dir_.path()).filePath(QStringLiteral("打印输出"));
    // Points the print folder setting at a fresh subfolder of the test folder, so the single file
    // found there afterwards is this print.
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    add({"茶叶", "250克", "罐", "3", "2", "0.17"});
    // The & and < in the name check that these characters print literally.
    add({"A&B <纸>", "", "包", "2", "1.5", ""});
    // GOODS_LIST_SCREENSHOT=file.png: the window as the operator sees it.
    if (const QString shot = qEnvironmentVariable("GOODS_LIST_SCREENSHOT"); !shot.isEmpty()) {
        add({"矿泉水", "550ml", "瓶", "24", "1.35", "0.13"});
        window_->grab().save(shot);
        // The extra row is deleted again, so the printed checks see the same two rows either way.
        ui_->selectRow(QStringLiteral("DBGrid1"), 2);
        ui_->press(QStringLiteral("BitBtn2"));
    }
    // The header boxes stay editable and print as they stand.
    ui_->clear(QStringLiteral("E_buyer"));
    ui_->type(QStringLiteral("E_buyer"), QStringLiteral("丙商店"));
    ui_->press(QStringLiteral("BitBtn3"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u' ').toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // The print produces exactly one file.
    ASSERT_EQ(files.size(), 1);
    const QString text = pdfText(QDir(folder).filePath(files.first()));
    // 6.00, 1.02 and 17% come from the tea row; 3.00 and 0% come from the second row, 2 × 1.5 with
    // no rate.
    for (const char* e :
         {"货物或劳务销货清单", "购货单位：丙商店", "销货单位：演示商贸有限公司", "发票代码：11000613200000000001",
          "发票号码：00000007", "A&B <纸>", "6.00", "1.02", "17%", "3.00", "0%"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(e).normalized(QString::NormalizationForm_KC)))
            << e << "\n"
            << text.toStdString();
    // The rows in list order.
    EXPECT_LT(text.indexOf(QStringLiteral("茶叶")), text.indexOf(QStringLiteral("A&B")));
}

} // namespace
