// SPDX-License-Identifier: MIT
// The invoice stock windows: the roll grid (distribute, enter, delete), the rolls on the user card and the roll
// summary with its report. With the scripted device and a temporary database, through the main window's menu,
// and once against devsim through the real library.
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "reporting/card_rolls_form.h"
#include "reporting/invoice_stock_form.h"
#include "reporting/roll_usage_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Gives up after 30 seconds. A run that times out, cannot start or exits non-zero records a
    // non-fatal failure and returns an empty string, so every later contains() check on the text
    // fails as well.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return {};
    }
    // pdftotext may answer CJK compatibility radicals: compare in NFKC.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The rows of a grid as the operator reads them, cells joined by '|'.
QStringList gridRows(const QWidget& window, const char* grid)
{
    // findChild searches the whole widget tree by object name. A missing grid or model records a
    // failure and yields an empty list.
    const auto* view = window.findChild<QTableView*>(QString::fromLatin1(grid));
    if (!view || !view->model()) {
        ADD_FAILURE() << "no grid " << grid;
        return {};
    }
    QStringList rows;
    const QAbstractItemModel& model = *view->model();
    // Each row becomes one string in column order. For example, roll B in second place reads
    // "2|11000613200000000026..." only if the grid has exactly the four columns that rowOf builds.
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Reads the horizontal header texts in column order. Unlike gridRows, a missing grid gives an
// empty list without recording a failure.
QStringList gridCaptions(const QWidget& window, const char* grid)
{
    const auto* view = window.findChild<QTableView*>(QString::fromLatin1(grid));
    QStringList captions;
    for (int c = 0; view && c < view->model()->columnCount(); ++c)
        captions << view->model()->headerData(c, Qt::Horizontal).toString();
    return captions;
}

// A roll as the device lists it: an invoice code and the first and last invoice numbers. The
// numbers are kept as text so their leading zeros survive the comparison with grid cells.
struct Roll {
    const char* code;
    const char* start;
    const char* end;
};

// Rolls A and B share one code and split the numbers 1 to 50 into two ranges of 25. Roll C has
// another code, so tests can tell rolls apart both by range and by code.
const Roll kRollA{"11000613200000000001", "00000001", "00000025"};
const Roll kRollB{"11000613200000000001", "00000026", "00000050"};
const Roll kRollC{"11000613200000000002", "00000001", "00000050"};

// The expected grid row for a roll at a 1-based position. For example, rowOf(3, kRollC) gives
// "3|11000613200000000002|00000001|00000050".
QString rowOf(int number, const Roll& roll)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(number)
        .arg(QString::fromLatin1(roll.code), QString::fromLatin1(roll.start), QString::fromLatin1(roll.end));
}

// The rolls the device lists after send_deliver_invCmd.
void showRolls(FakeDevice& device, const std::vector<Roll>& rolls)
{
    // operator[] creates the family's map if it is absent. Clearing it first means a shorter list
    // leaves no numbered keys behind from an earlier, longer one.
    auto& values = device.elements[ElementFamily::DeliverInv];
    values.clear();
    // The count goes under invoiceReel. Roll i gets keys suffixed with i+1, so two rolls give
    // invoiceCodeNo1 and invoiceCodeNo2, and an empty list leaves only a count of 0.
    values.insert(QStringLiteral("invoiceReel"), QString::number(rolls.size()));
    for (std::size_t i = 0; i < rolls.size(); ++i) {
        const QString n = QString::number(i + 1);
        values.insert(QStringLiteral("invoiceCodeNo") + n, QString::fromLatin1(rolls[i].code));
        values.insert(QStringLiteral("startInvNo") + n, QString::fromLatin1(rolls[i].start));
        values.insert(QStringLiteral("endInvNo") + n, QString::fromLatin1(rolls[i].end));
    }
}

// The scripted device whose stock changes when a command succeeds, as the device's does: after distributing,
// entering or deleting a roll its list is another one.
class StockDevice final : public DeviceFacade {
  public:
    // Holds a reference, so the FakeDevice must outlive this object. The fixture meets this by
    // declaring t_ before stock_.
    explicit StockDevice(FakeDevice& device) : device_(device) {}

    // Keyed by the bare command name, without arguments. A callback usually rescripts the roll
    // list, so the window's next read sees the changed stock.
    std::map<QString, std::function<void()>> onSuccess;

    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        // The scripted device answers first, which records the call and consumes any queued reply
        // before the hook can change the elements.
        DeviceExchange e = device_.exchange(command, args);
        // A code of 1 or more counts as success. failNext queues code 0, so a refused command
        // never runs its hook and the stock stays as it was.
        if (e.code >= 1) {
            if (const auto it = onSuccess.find(command); it != onSuccess.end())
                it->second();
        }
        return e;
    }
    // Reads go straight to the scripted elements, which is where an onSuccess callback's new list
    // becomes visible to the window.
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return device_.readElement(family, key, bufferBytes);
    }

  private:
    FakeDevice& device_;
};

// Each test gets a temporary SQLite database, an operator with privilege 1, a machine number and
// an empty roll list. The windows receive services whose device is the StockDevice, so command
// hooks fire on success.
class InvoiceStockTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Opening succeeds when no error value is returned. The database file lives in dir_, so it
        // is removed with the fixture.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t_.session.setMachineNo(QStringLiteral("123456789012"));
        // Starts from a roll count of 0, so a window opened without further scripting reads
        // successfully but lists no rows.
        showRolls(device(), {});
    }

    FakeDevice& device() { return t_.device; }
    // Builds the window on the fixture's services and session and shows it. The caller owns the
    // window, and it is destroyed at the end of the test's scope.
    template <typename Window> std::unique_ptr<Window> open()
    {
        auto window = std::make_unique<Window>(services_, t_.session);
        window->show();
        return window;
    }
    // Queues a code-0 reply carrying the device text for the next call of that command only; later
    // calls are answered from the scripted elements again.
    void failNext(const char* command, const QString& text)
    {
        device().queue(QString::fromLatin1(command), {0, text, {}});
    }

    // Declaration order matters here. dir_ must exist before t_ uses its path, and stock_ and
    // services_ hold references into t_, so they are declared after it.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    StockDevice stock_{t_.device};
    // The device slot gets stock_ rather than t_.device, so every command a window sends passes
    // through the success hooks.
    AppServices services_{t_.prompt, t_.dialogs, t_.control, stock_, t_.data, t_.printing, t_.reports};
};

// The roll grid.

TEST_F(InvoiceStockTest, OpeningListsTheDistributedRollsAndAClickChoosesOne)
{
    // The rolls are scripted before opening because the window reads the list once while it opens,
    // and nothing is chosen until a row is clicked.
    showRolls(device(), {kRollA, kRollB, kRollC});
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("分发－录入发票"));
    EXPECT_EQ(gridCaptions(*window, "sg_1"), (QStringList{"卷号", "发票代码", "发票起始号码", "发票终止号码"}));
    EXPECT_EQ(gridRows(*window, "sg_1"), (QStringList{rowOf(1, kRollA), rowOf(2, kRollB), rowOf(3, kRollC)}));
    EXPECT_EQ(device().calls, QStringList{"send_deliver_invCmd"});
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_EQ(ui.text(QStringLiteral("Edit1")), QString());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_input"))->isEnabled());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_del"))->isEnabled());

    // The row index is 0-based, but Edit1 shows the 1-based roll number, which is the number later
    // sent when entering.
    ui.selectRow(QStringLiteral("sg_1"), 1);
    EXPECT_EQ(ui.text(QStringLiteral("Edit1")), QStringLiteral("2"));
    EXPECT_TRUE(ui.find<QAction>(QStringLiteral("t_input"))->isEnabled());
    EXPECT_TRUE(ui.find<QAction>(QStringLiteral("t_del"))->isEnabled());
    EXPECT_EQ(device().calls.size(), 1) << "choosing a roll asks the device nothing";
}

TEST_F(InvoiceStockTest, OpeningWithoutARollOrWithAFailedReadShowsNoRowAndNothingToChoose)
{
    // Each case scripts the device before a fresh window opens and names the prompt messages
    // expected from that opening read.
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> script;
        QStringList messages;
    };
    const Case cases[] = {
        {"no roll", [](FakeDevice& d) { showRolls(d, {}); }, {}},
        // 40 GBK bytes: the operator sees the first 30.
        {"refused",
         [](FakeDevice& d) {
             d.queue(QStringLiteral("send_deliver_invCmd"),
                     {0, QStringLiteral("没有已分发但未使用的发票号，请先分发发票"), {}});
         },
         {QStringLiteral("没有已分发但未使用的发票号，请")}},
        {"no count",
         [](FakeDevice& d) { d.elements[ElementFamily::DeliverInv].clear(); },
         {QStringLiteral("读取已分发发票信息失败")}},
    };
    // The prompt log is cleared per case, so each comparison sees only that window's messages.
    for (const Case& c : cases) {
        t_.prompt.clear();
        c.script(device());
        auto window = open<Tfrm_inputInv>();
        EXPECT_TRUE(gridRows(*window, "sg_1").isEmpty()) << c.name;
        EXPECT_EQ(t_.prompt.messages, c.messages) << c.name;
        EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_input"))->isEnabled()) << c.name;
        EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_del"))->isEnabled()) << c.name;
    }
}

TEST_F(InvoiceStockTest, DistributeTakesTheRollsFromTheCardAndListsThem)
{
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    // The hook is installed after opening, so the opening read still saw the empty list from
    // SetUp. Only the read that follows a successful distribute shows the two rolls.
    stock_.onSuccess[QStringLiteral("deliver_invoiceCmd")] = [&] { showRolls(device(), {kRollA, kRollB}); };
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(device().calls, (QStringList{"send_deliver_invCmd", "deliver_invoiceCmd", "send_deliver_invCmd"}));
    EXPECT_EQ(gridRows(*window, "sg_1"), (QStringList{rowOf(1, kRollA), rowOf(2, kRollB)}));
    EXPECT_TRUE(t_.prompt.messages.isEmpty());

    // A refusal is shown and the grid stays as it was: nothing was read again.
    device().calls.clear();
    // The trailing spaces in the device text do not appear in the expected message, so the window
    // shows the text trimmed.
    failNext("deliver_invoiceCmd", QStringLiteral("用户卡中无发票分发  "));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"用户卡中无发票分发"});
    EXPECT_EQ(device().calls, QStringList{"deliver_invoiceCmd"});
    EXPECT_EQ(gridRows(*window, "sg_1").size(), 2);
}

TEST_F(InvoiceStockTest, AFailedReadAfterAnActionEmptiesTheGrid)
{
    showRolls(device(), {kRollA, kRollB});
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    ui.selectRow(QStringLiteral("sg_1"), 0);
    // The failure is queued for the list read that follows distributing, not for the distribute
    // command itself, so the action succeeds and only the reread fails.
    failNext("send_deliver_invCmd", QStringLiteral("与端口设备通讯失败"));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"与端口设备通讯失败"});
    EXPECT_TRUE(gridRows(*window, "sg_1").isEmpty()) << "no roll of the earlier list may look current";
    // The choice is dropped along with the rows, and entering is disabled, so no stale roll number
    // can be sent.
    EXPECT_EQ(ui.text(QStringLiteral("Edit1")), QString());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_input"))->isEnabled());
}

TEST_F(InvoiceStockTest, EnterSendsTheChosenRollsNumberAndTheRollLeavesTheGrid)
{
    showRolls(device(), {kRollA, kRollB, kRollC});
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    stock_.onSuccess[QStringLiteral("input_invoiceCmd")] = [&] { showRolls(device(), {kRollA, kRollC}); };
    // Row index 1 is roll number 2, which shows up as the argument in "input_invoiceCmd:2" in the
    // call log.
    ui.selectRow(QStringLiteral("sg_1"), 1);
    ui.press(QStringLiteral("t_input"));
    // The list is read again just before, so that the device enters the roll of the list it answered last.
    EXPECT_EQ(device().calls,
              (QStringList{"send_deliver_invCmd", "send_deliver_invCmd", "input_invoiceCmd:2", "send_deliver_invCmd"}));
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_EQ(gridRows(*window, "sg_1"), (QStringList{rowOf(1, kRollA), rowOf(2, kRollC)}));
    // Row 2 is another roll now: nothing stays chosen.
    EXPECT_EQ(ui.text(QStringLiteral("Edit1")), QString());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_input"))->isEnabled());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_del"))->isEnabled());

    // After the refusal the log shows the check read and the command, but no reread: a refused
    // entry leaves the grid as it was.
    device().calls.clear();
    ui.selectRow(QStringLiteral("sg_1"), 0);
    failNext("input_invoiceCmd", QStringLiteral("发票卷已经存在"));
    ui.press(QStringLiteral("t_input"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"发票卷已经存在"});
    EXPECT_EQ(device().calls, (QStringList{"send_deliver_invCmd", "input_invoiceCmd:1"}));
}

TEST_F(InvoiceStockTest, EnterRefusesARollWhoseListChangedMeanwhile)
{
    showRolls(device(), {kRollA, kRollB, kRollC});
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    ui.selectRow(QStringLiteral("sg_1"), 1);
    // Meanwhile roll B was entered elsewhere: number 2 is roll C now.
    showRolls(device(), {kRollA, kRollC});
    // The check read made before entering finds a different roll at number 2 than the one chosen.
    // The window refuses without sending input_invoiceCmd and shows the list it just read.
    ui.press(QStringLiteral("t_input"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"已分发的发票已经改变，请重新选择要录入的卷"});
    EXPECT_EQ(device().count(QStringLiteral("input_invoiceCmd")), 0);
    EXPECT_EQ(gridRows(*window, "sg_1"), (QStringList{rowOf(1, kRollA), rowOf(2, kRollC)}));
}

TEST_F(InvoiceStockTest, DeleteAsksFirstThenSendsTheChosenRollsCodeAndRange)
{
    showRolls(device(), {kRollA, kRollB, kRollC});
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    stock_.onSuccess[QStringLiteral("delete_cardinv_infCmd")] = [&] { showRolls(device(), {kRollA, kRollB}); };
    // Row index 2 is roll C, whose code and range the delete command must carry.
    ui.selectRow(QStringLiteral("sg_1"), 2);
    // The scripted answer pairs the expected question with a reply; false declines, so nothing
    // beyond the opening read is sent.
    t_.prompt.answers.emplace_back(QStringLiteral("确认删除吗？"), false);
    ui.press(QStringLiteral("t_del"));
    EXPECT_EQ(device().calls, QStringList{"send_deliver_invCmd"});
    EXPECT_EQ(gridRows(*window, "sg_1").size(), 3);

    t_.prompt.answers.emplace_back(QStringLiteral("确认删除吗？"), true);
    ui.press(QStringLiteral("t_del"));
    // Deleting names the roll by code, start and end rather than by its grid number, and is
    // followed by a reread of the list.
    EXPECT_EQ(device().calls,
              (QStringList{"send_deliver_invCmd", "delete_cardinv_infCmd:11000613200000000002:00000001:00000050",
                           "send_deliver_invCmd"}));
    EXPECT_EQ(gridRows(*window, "sg_1"), (QStringList{rowOf(1, kRollA), rowOf(2, kRollB)}));
    EXPECT_EQ(t_.prompt.messages, QStringList(2, QStringLiteral("确认删除吗？")));

    t_.prompt.clear();
    ui.selectRow(QStringLiteral("sg_1"), 0);
    // This answer gives no question text, only the reply, before the refused delete of roll A is
    // checked.
    t_.prompt.answers.emplace_back(true);
    failNext("delete_cardinv_infCmd", QStringLiteral("发票卷已经存在"));
    ui.press(QStringLiteral("t_del"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"确认删除吗？", "发票卷已经存在"}));
    EXPECT_EQ(device().calls.last(), QStringLiteral("delete_cardinv_infCmd:11000613200000000001:00000001:00000025"));
}

TEST_F(InvoiceStockTest, AnInvoiceClerkNeitherDistributesNorDeletes)
{
    // Privilege 0 hides distributing and deleting, while 1 shows them; entering stays visible
    // either way. Each window is opened after the operator is set, since visibility is read per
    // window.
    for (const int privilege : {0, 1}) {
        t_.session.setOperator(QStringLiteral("2"), QStringLiteral("李四"), privilege);
        auto window = open<Tfrm_inputInv>();
        const auto visible = [&](const char* name) {
            return window->findChild<QAction*>(QString::fromLatin1(name))->isVisible();
        };
        EXPECT_EQ(visible("ToolButton1"), privilege != 0);
        EXPECT_EQ(visible("t_del"), privilege != 0);
        EXPECT_TRUE(visible("t_input"));
    }
}

TEST_F(InvoiceStockTest, TrainingHandsOutOneMadeUpRollAndSendsNothing)
{
    t_.session.setTraining(true);
    // The counter starts at 57 so that the expected value of 1 after entering shows the window
    // changed it.
    t_.session.setTrainingCounter(57);
    auto window = open<Tfrm_inputInv>();
    WindowDriver ui(*window);
    EXPECT_TRUE(gridRows(*window, "sg_1").isEmpty());
    // The training roll uses unpadded numbers 1 and 200, unlike the eight-digit numbers of real
    // rolls, and is listed only after distributing.
    const QStringList madeUp{"1|00000000000000000001|1|200"};
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(gridRows(*window, "sg_1"), madeUp);
    ui.selectRow(QStringLiteral("sg_1"), 0);
    ui.press(QStringLiteral("t_input"));
    EXPECT_TRUE(gridRows(*window, "sg_1").isEmpty());
    EXPECT_EQ(t_.session.trainingCounter(), 1);

    // The counter is set back to 57 so that the delete path is checked for the same change to 1 on
    // its own.
    t_.session.setTrainingCounter(57);
    ui.press(QStringLiteral("ToolButton1"));
    ui.selectRow(QStringLiteral("sg_1"), 0);
    t_.prompt.answers.emplace_back(QStringLiteral("确认删除吗？"), true);
    ui.press(QStringLiteral("t_del"));
    EXPECT_TRUE(gridRows(*window, "sg_1").isEmpty());
    EXPECT_EQ(t_.session.trainingCounter(), 1);
    // Training sends no command at all, not even the opening list read.
    EXPECT_TRUE(device().calls.isEmpty()) << device().calls.join(u' ').toStdString();
}

// The rolls on the user card.

TEST_F(InvoiceStockTest, TheCardWindowListsTheSegmentsStillOnTheCard)
{
    // The card's keys hold a segment count and, per segment suffixed 1 and 2, a code, a range and
    // a roll count: 100 invoices in 4 rolls and 50 in 2.
    auto& card = device().elements[ElementFamily::CardInv];
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"segment", "2"},
                                                                    {"invoiceCodeNo1", "11000613200000000001"},
                                                                    {"startInvNo1", "00000001"},
                                                                    {"endInvNo1", "00000100"},
                                                                    {"invoiceReelNo1", "4"},
                                                                    {"invoiceCodeNo2", "11000613200000000002"},
                                                                    {"startInvNo2", "00000001"},
                                                                    {"endInvNo2", "00000050"},
                                                                    {"invoiceReelNo2", "2"}})
        card.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    auto window = open<Tfrm_upcardInv>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("卡中未分发的发票信息"));
    EXPECT_TRUE(device().calls.isEmpty()) << "the card is read on 上传 only";
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(device().calls, QStringList{"get_card_inv_infCmd"});
    EXPECT_EQ(ui.text(QStringLiteral("st_jhao")), QStringLiteral("发票段数:2"));
    EXPECT_EQ(gridCaptions(*window, "L_v"),
              (QStringList{"发票段号", "发票代码", "发票起始号码", "发票终止号码", "发票卷数"}));
    const QStringList both{"1|11000613200000000001|00000001|00000100|4", "2|11000613200000000002|00000001|00000050|2"};
    EXPECT_EQ(gridRows(*window, "L_v"), both);
    EXPECT_TRUE(t_.prompt.messages.isEmpty());

    // A value the card does not give is left out and the operator is told.
    card.remove(QStringLiteral("endInvNo2"));
    ui.press(QStringLiteral("ToolButton1"));
    // The missing end number leaves only that cell empty; the rest of segment 2 is still listed,
    // and the operator is told once.
    EXPECT_EQ(gridRows(*window, "L_v"), (QStringList{both[0], "2|11000613200000000002|00000001||2"}));
    EXPECT_EQ(t_.prompt.messages, QStringList{"用户卡发票信息不完整"});

    // A failed read shows the device's text and leaves no earlier segment on show.
    t_.prompt.clear();
    failNext("get_card_inv_infCmd", QStringLiteral("请插入用户卡"));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"请插入用户卡"});
    // A failed read clears both the grid and the segment count label, so nothing from the earlier
    // read stays on show.
    EXPECT_TRUE(gridRows(*window, "L_v").isEmpty());
    EXPECT_EQ(ui.text(QStringLiteral("st_jhao")), QString());
}

// The roll summary.

void scriptRollUsage(FakeDevice& device)
{
    // The ten values fill the result fields in this key order: code, range, counts, amounts, and
    // the two times.
    auto& values = device.elements[ElementFamily::InvVol];
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"invoiceCode", "11000613200000000001"},
                                                                    {"startNo", "00000001"},
                                                                    {"endNo", "00000025"},
                                                                    {"invNums", "7"},
                                                                    {"reInvNums", "2"},
                                                                    {"invalid", "1"},
                                                                    {"amount", "1234.56"},
                                                                    {"reAmount", "78.90"},
                                                                    {"startTime", "2024-03-01"},
                                                                    {"endTime", "2024-03-15"}})
        values.insert(QString::fromLatin1(key), QString::fromLatin1(value));
}

// Edit2 to Edit11 follow the key order of scriptRollUsage. So Edit8 holds amount and Edit9 holds
// reAmount, as the missing-value check below relies on.
const char* const kResultEdits[] = {"Edit2", "Edit3", "Edit4", "Edit5",  "Edit6",
                                    "Edit7", "Edit8", "Edit9", "Edit10", "Edit11"};

QStringList resultTexts(const WindowDriver& ui)
{
    QStringList texts;
    for (const char* edit : kResultEdits)
        texts << ui.text(QString::fromLatin1(edit));
    return texts;
}

TEST_F(InvoiceStockTest, TheRollNumberTakesEightDigitsAndMayNotBeEmpty)
{
    auto window = open<Tfrm_invboolstat>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("发票卷使用汇总"));
    // Non-digits are dropped and input stops at eight digits: "12ab3-4 56789x0" keeps 1234567890,
    // of which only 12345678 remains.
    ui.type(QStringLiteral("Edit1"), QStringLiteral("12ab3-4 56789x0"));
    EXPECT_EQ(ui.text(QStringLiteral("Edit1")), QStringLiteral("12345678"));
    // With the number cleared, querying only warns: no device call is made, printing stays off,
    // and the ten fields never accept typing.
    ui.clear(QStringLiteral("Edit1"));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"号码不能为空"});
    EXPECT_TRUE(device().calls.isEmpty());
    EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_print_b"))->isEnabled());
    for (const char* edit : kResultEdits)
        EXPECT_TRUE(ui.find<QLineEdit>(QString::fromLatin1(edit))->isReadOnly()) << edit;
}

TEST_F(InvoiceStockTest, TheRollSummaryFillsTheTenFieldsAndAFailureEmptiesThem)
{
    scriptRollUsage(device());
    auto window = open<Tfrm_invboolstat>();
    WindowDriver ui(*window);
    // A short number is sent as typed, "7" without padding, as the call log shows.
    ui.type(QStringLiteral("Edit1"), QStringLiteral("7"));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(device().calls, QStringList{"get_inv_vol_infCmd:7"});
    EXPECT_EQ(resultTexts(ui), (QStringList{"11000613200000000001", "00000001", "00000025", "7", "2", "1", "1234.56",
                                            "78.90", "2024-03-01", "2024-03-15"}));
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_TRUE(ui.find<QAction>(QStringLiteral("t_print_b"))->isEnabled());

    // Pairs the device text queued with a refusal and the message the operator is expected to see
    // for it.
    struct Failure {
        QString deviceText;
        QString shown;
    };
    // A summary of the wrong length fails without a device text; a device text shows its first 20 bytes.
    for (const Failure& f :
         {Failure{QString(), QStringLiteral("读取发票卷汇总信息失败")},
          Failure{QStringLiteral("该号码不属于任何发票卷"), QStringLiteral("该号码不属于任何发票")}}) {
        t_.prompt.clear();
        failNext("get_inv_vol_infCmd", f.deviceText);
        ui.press(QStringLiteral("ToolButton1"));
        EXPECT_EQ(t_.prompt.messages, QStringList{f.shown});
        // Every failure empties all ten fields and disables printing, so an earlier summary cannot
        // be printed as if it were current.
        EXPECT_EQ(resultTexts(ui), QStringList(10, QString()));
        EXPECT_FALSE(ui.find<QAction>(QStringLiteral("t_print_b"))->isEnabled());
    }

    // A value the device does not give stays empty, and the operator is told.
    t_.prompt.clear();
    // Removing one key leaves only its field, Edit9, empty; the other fields keep their values.
    device().elements[ElementFamily::InvVol].remove(QStringLiteral("reAmount"));
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(ui.text(QStringLiteral("Edit9")), QString());
    EXPECT_EQ(ui.text(QStringLiteral("Edit8")), QStringLiteral("1234.56"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"发票卷汇总信息不完整"});
}

TEST_F(InvoiceStockTest, TheRollSummaryReportPrintsTheSummaryTheTaxpayerAndTheMachine)
{
    // Installs the font substitutions before anything is printed.
    installFontSubstitutions();
    // The print folder is written into the configuration file under the temporary directory, so
    // the report lands there as a PDF that can be found and read back.
    const QString folder = dir_.filePath(QStringLiteral("打印输出"));
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    QSqlQuery q(t_.data.database());
    // This identity row supplies the taxpayer name, tax number and machine number that the report
    // must print.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_identinfo(taxreg, corpname, machineno) values "
                                      "('440301123456789', '深圳甲商贸有限公司', '123456789012')")));
    scriptRollUsage(device());
    auto window = open<Tfrm_invboolstat>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("Edit1"), QStringLiteral("00000003"));
    ui.press(QStringLiteral("ToolButton1"));
    ui.press(QStringLiteral("t_print_b"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    // Exactly one PDF is expected, which shows that printing the summary wrote a single file.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString text = pdfText(QDir(folder).filePath(files.first()));
    // Each expected text is normalised to NFKC like pdfText's output, so compatibility characters
    // compare equal.
    for (const char* expected : {"单卷发票使用汇总表", "深圳甲商贸有限公司", "440301123456789", "123456789012",
                                 "11000613200000000001", "00000025", "1234.56", "78.90", "2024-03-01", "2024-03-15"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC)))
            << expected << "\n"
            << text.toStdString();
}

// Through the main window's menu: the guards, and each window opened once.

TEST_F(InvoiceStockTest, TheMenuOpensEachWindowOnceBehindItsGuards)
{
    // Uses t_.services rather than the fixture's StockDevice services, so no success hooks apply
    // to windows opened from the menu.
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t_.services, t_.session, registry);
    main.show();
    t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    // Only visible subwindows count, and sorting makes the result independent of the order windows
    // were opened.
    const auto openTitles = [&] {
        QStringList titles;
        for (const QMdiSubWindow* sub : main.mdiArea()->subWindowList()) {
            if (sub->widget() && sub->isVisible())
                titles << sub->widget()->windowTitle();
        }
        titles.sort();
        return titles;
    };
    const QString noDevice = QStringLiteral("请先连接税控器");
    const QString training = QStringLiteral("训练状态没有该功能");
    // One menu item dispatched with a given connection and training state, and the single message
    // that must follow.
    struct Step {
        const char* item;
        bool connected;
        bool training;
        QString message; // empty: the window opens
    };
    // Without a machine number every item refuses with the connection message, even in training,
    // so that check wins. Connected in training, only N3 and N31 refuse with the training message.
    const Step refused[] = {
        {"N13", false, false, noDevice}, {"ToolButton2", false, true, noDevice}, {"N3", false, false, noDevice},
        {"N3", true, true, training},    {"N31", false, false, noDevice},        {"N31", true, true, training},
    };
    for (const Step& s : refused) {
        t_.session.setMachineNo(s.connected ? QStringLiteral("123456789012") : QString());
        t_.session.setTraining(s.training);
        t_.prompt.clear();
        // dispatch returns false when a guard refuses and no window is opened.
        EXPECT_FALSE(main.dispatch(QString::fromLatin1(s.item))) << s.item;
        EXPECT_EQ(t_.prompt.messages, QStringList{s.message}) << s.item;
    }
    EXPECT_TRUE(openTitles().isEmpty());

    // The roll grid opens in training too; it sends nothing then.
    t_.session.setMachineNo(QStringLiteral("123456789012"));
    t_.session.setTraining(true);
    t_.device.calls.clear();
    t_.prompt.clear();
    for (const char* item : {"N13", "N14", "N15", "ToolButton2"})
        EXPECT_TRUE(main.dispatch(QString::fromLatin1(item))) << item;
    // Opening in training sends nothing to the device.
    EXPECT_TRUE(t_.device.calls.isEmpty());
    t_.session.setTraining(false);
    // Eight successful dispatches leave three titles, so an item whose window is already open does
    // not add a second one.
    for (const char* item : {"N3", "N31", "N3", "N31"})
        EXPECT_TRUE(main.dispatch(QString::fromLatin1(item))) << item;
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    EXPECT_EQ(openTitles(), (QStringList{"分发－录入发票", "卡中未分发的发票信息", "发票卷使用汇总"}));
    ASSERT_NE(main.mdiArea()->activeSubWindow(), nullptr);
    // The summary window is the active one at the end of the dispatch sequence.
    EXPECT_EQ(main.mdiArea()->activeSubWindow()->widget()->objectName(), QStringLiteral("frm_invboolstat"));
}

// The real library against a fresh demo device of devsim, initialised: its two card segments are distributed as
// six rolls, the first entered through the window becomes the current invoice, and the rest can be deleted and
// summarised.
class DevsimStockTest : public ::testing::Test {
  protected:
    // The order matters: the simulator must be running before the port variable points at its
    // link, and the library goes online on com1 before initialising and entering the operator.
    // Privilege 1 keeps distributing and deleting visible.
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.started());
        ASSERT_EQ(data_.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // The variable is set before goOnline, which is given the port name com1.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.beginInit().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.initDevice().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        session_.setMachineNo(QStringLiteral("000000000017"));
    }

    // Declaration order matters here. The directories come before the simulator and the database
    // that use them, and the printing, reporting and services members take references to members
    // declared before them.
    QTemporaryDir dir_;
    TempDir simDir_;
    // "--fresh" starts the simulator as a new demo device in its own temporary directory.
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    ScriptedPrompt prompt_;
    ScriptedDialogs dialogs_;
    FakeControl control_;
    VarnoxDevice device_;
    Tdata data_{dir_.path()};
    PrintService printing_{dir_.path(), prompt_, dialogs_};
    ReportEngine reports_{printing_, prompt_, dialogs_};
    AppServices services_{prompt_, dialogs_, control_, device_, data_, printing_, reports_};
    Session session_{prompt_};
};

TEST_F(DevsimStockTest, DistributeEnterAndDeleteThroughTheWindows)
{
    Tfrm_upcardInv card(services_, session_);
    card.show();
    WindowDriver cardUi(card);
    // The two card segments hold 100 invoices in 4 rolls and 50 in 2. Distributing turns them into
    // six rolls of 25 each (100/4 and 50/2).
    cardUi.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(cardUi.text(QStringLiteral("st_jhao")), QStringLiteral("发票段数:2"));
    EXPECT_EQ(gridRows(card, "L_v"), (QStringList{"1|11000613200000000001|00000001|00000100|4",
                                                  "2|11000613200000000002|00000001|00000050|2"}));

    Tfrm_inputInv rolls(services_, session_);
    rolls.show();
    WindowDriver ui(rolls);
    // A fresh device has no distributed roll, so the grid is empty until distributing.
    EXPECT_TRUE(gridRows(rolls, "sg_1").isEmpty());
    ui.press(QStringLiteral("ToolButton1"));
    const QStringList six = gridRows(rolls, "sg_1");
    ASSERT_EQ(six.size(), 6) << prompt_.messages.join(u'|').toStdString();
    EXPECT_EQ(six[0], QStringLiteral("1|11000613200000000001|00000001|00000025"));
    EXPECT_EQ(six[5], QStringLiteral("6|11000613200000000002|00000026|00000050"));

    // Entering roll 1 (code ending 1, numbers 1 to 25) makes 00000001 the current invoice and
    // renumbers the other five rolls from 1.
    ui.selectRow(QStringLiteral("sg_1"), 0);
    ui.press(QStringLiteral("t_input"));
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join(u'|').toStdString();
    const QStringList five = gridRows(rolls, "sg_1");
    ASSERT_EQ(five.size(), 5);
    EXPECT_EQ(five[0], QStringLiteral("1|11000613200000000001|00000026|00000050"));
    EXPECT_EQ(five[4], QStringLiteral("5|11000613200000000002|00000026|00000050"));
    const CurrentInvoiceResult current = device_.readCurrentInvoice();
    ASSERT_TRUE(current.is(CurrentInvoiceOutcome::Ready)) << current.reply.text(50).toStdString();
    EXPECT_EQ(current.invoiceNo, QStringLiteral("00000001"));
    EXPECT_EQ(device_.readInvoiceCode().invoiceCode, QStringLiteral("11000613200000000001"));

    // Deleting names the roll by its code and range, whatever the device answered last.
    ui.selectRow(QStringLiteral("sg_1"), 4);
    prompt_.answers.emplace_back(QStringLiteral("确认删除吗？"), true);
    ui.press(QStringLiteral("t_del"));
    EXPECT_EQ(prompt_.messages, QStringList{"确认删除吗？"});
    EXPECT_EQ(gridRows(rolls, "sg_1"), five.mid(0, 4));

    // Another command between the list and "录入发票" leaves its own answer in the library, whose record k the
    // device would otherwise be sent: the window reads the list again first, and the chosen roll is entered.
    ui.selectRow(QStringLiteral("sg_1"), 0);
    // This read is the other command issued between choosing the roll and entering it.
    ASSERT_TRUE(device_.readCurrentInvoice().is(CurrentInvoiceOutcome::Ready));
    ui.press(QStringLiteral("t_input"));
    EXPECT_EQ(prompt_.messages, QStringList{"确认删除吗？"});
    // Entering row 0 (first code, 26 to 50) leaves three rolls, renumbered from 1.
    EXPECT_EQ(gridRows(rolls, "sg_1"),
              (QStringList{"1|11000613200000000001|00000051|00000075", "2|11000613200000000001|00000076|00000100",
                           "3|11000613200000000002|00000001|00000025"}));

    Tfrm_invboolstat summary(services_, session_);
    summary.show();
    WindowDriver summaryUi(summary);
    // Number 00000010 lies in the entered roll 1 to 25 of the first code, and none of that roll
    // has been issued, so Edit5 shows a count of 0.
    summaryUi.type(QStringLiteral("Edit1"), QStringLiteral("00000010"));
    summaryUi.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(summaryUi.text(QStringLiteral("Edit2")), QStringLiteral("11000613200000000001"));
    EXPECT_EQ(summaryUi.text(QStringLiteral("Edit3")), QStringLiteral("00000001"));
    EXPECT_EQ(summaryUi.text(QStringLiteral("Edit4")), QStringLiteral("00000025"));
    EXPECT_EQ(summaryUi.text(QStringLiteral("Edit5")), QStringLiteral("0"));
    EXPECT_TRUE(summary.findChild<QAction*>(QStringLiteral("t_print_b"))->isEnabled());
    // The only message is the delete confirmation from earlier, so the summary raised none.
    EXPECT_EQ(prompt_.messages.size(), 1) << prompt_.messages.join(u'|').toStdString();
}

} // namespace
