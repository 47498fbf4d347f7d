// SPDX-License-Identifier: MIT
#include "config.h"
#include "designer_form.h"
#include "layout/layout_store.h"
#include "position_dialog.h"
#include "services.h"
#include "temp_database.h"
#include "window_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace brevink;
using invlayout::PrintLayout;
using talvane::fixtures::WindowDriver;

namespace {

// Records every message and answers file choices, font choices and dialogs from scripts; anything unscripted
// fails the test.
class ScriptedServices final : public DesignerServices {
  public:
    // Each entry is the kind of box ("info:", "error:", "question:") followed by its text. A test
    // can then compare the whole sequence of messages, in order.
    QStringList messages;
    // Taken front first, one per saveFileName call. An empty string scripts a cancelled choice.
    std::deque<QString> files;
    std::deque<std::optional<int>> fonts;
    // Scripts keyed by the dialog's objectName. Each runDialog call takes the front script of its
    // queue, so two pushes for "FrmOneSet" serve two openings in turn.
    std::map<QString, std::deque<std::function<void(QDialog&)>>> dialogs;

    void information(QWidget*, const QString& text) override { messages << QStringLiteral("info:") + text; }
    void error(QWidget*, const QString& text) override { messages << QStringLiteral("error:") + text; }
    std::deque<bool> answers;
    bool question(QWidget*, const QString& text) override
    {
        messages << QStringLiteral("question:") + text;
        // An unscripted question fails the test and is answered No.
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted question " << text.toStdString();
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    QString saveFileName(QWidget*, const QString&, const QString&) override
    {
        if (files.empty()) {
            ADD_FAILURE() << "unscripted file choice";
            return {};
        }
        QString f = files.front();
        files.pop_front();
        return f;
    }
    // The dialog is shown rather than exec'd, so the script drives its controls without a nested
    // event loop. Whatever accept() or reject() the script triggers sets the result returned here.
    int runDialog(QDialog& dialog) override
    {
        auto& queue = dialogs[dialog.objectName()];
        if (queue.empty()) {
            ADD_FAILURE() << "unscripted dialog " << dialog.objectName().toStdString();
            return QDialog::Rejected;
        }
        auto script = std::move(queue.front());
        queue.pop_front();
        // The result is preset to Rejected. A script that only makes refused "确定" presses, or
        // presses nothing, therefore returns Rejected.
        dialog.setResult(QDialog::Rejected);
        // Shown so that focus and visibility behave as in a real modal run.
        dialog.show();
        script(dialog);
        dialog.hide();
        return dialog.result();
    }
    std::optional<int> chooseFontSize(QWidget*, int) override
    {
        if (fonts.empty()) {
            ADD_FAILURE() << "unscripted font choice";
            return std::nullopt;
        }
        auto f = fonts.front();
        fonts.pop_front();
        return f;
    }
};

// A layout whose every number differs, so that a value in a wrong column shows.
PrintLayout storedLayout(const QString& name, int base)
{
    PrintLayout layout;
    layout.SInvoiceName = name;
    // The paper is (180 + base) by (90 + base) mm. With base 10 that is 190 x 100 mm, which the
    // tests expect as a 570 x 200 pixel page at 100 %: 3 pixels per millimetre across and 2 down.
    layout.NPaperLength = 180 + base;
    layout.NPaperWidtch = 90 + base;
    layout.NPaperFont = 9;
    const std::pair<int PrintLayout::*, int PrintLayout::*> markers[] = {
        {&PrintLayout::NCustomerNameX, &PrintLayout::NCustomerNameY},
        {&PrintLayout::NdateX, &PrintLayout::NdateY},
        {&PrintLayout::NTaxplayerNoX, &PrintLayout::NTaxplayerNoY},
        {&PrintLayout::NWaterMarkNoX, &PrintLayout::NWaterMarkNoY},
        {&PrintLayout::NMachineRegNoX, &PrintLayout::NMachineRegNoY},
        {&PrintLayout::NPrintTicktNoX, &PrintLayout::NPrintTicktNoY},
        {&PrintLayout::NCapitalizationSumX, &PrintLayout::NCapitalizationSumY},
        {&PrintLayout::NTotalSumX, &PrintLayout::NTotalSumY},
        {&PrintLayout::NVoiceHumanNameX, &PrintLayout::NVoiceHumanNameY},
        {&PrintLayout::NGatheringHumanNameX, &PrintLayout::NGatheringHumanNameY},
        {&PrintLayout::NProdServName1X, &PrintLayout::NProdServName1Y},
        {&PrintLayout::NnameX, &PrintLayout::NnameY}};
    int i = 0;
    for (const auto& [x, y] : markers) {
        // Marker i sits at X = base + 14·(i mod 4) and Y = base/2 + 7·i. With base 10, the
        // customer name (i = 0) is at 10, 5 mm, the date (i = 1) at 24, 12, the tax number (i = 2)
        // at 38, 19 and the total (i = 7) at 52, 54.
        layout.*x = base + 14 * (i % 4);
        layout.*y = base / 2 + 7 * i;
        ++i;
    }
    layout.NPrintLines = 4;
    layout.NPrintDetailWidth = 150;
    layout.NPrintDetailHeight = 24;
    // Negative, so that its sign must survive the round trip through the window.
    layout.weitiao = -2;
    return layout;
}

class DesignerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The temporary folder holds both the SQLite database and the Config.ini that points to
        // it.
        ASSERT_TRUE(dir.isValid());
        const QString path = talvane::fixtures::createSqliteDatabase(dir);
        QFile ini(configIniPath(dir.path()));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The connection string is written under section "库房管理系统", key "系统配置", at the path
        // configIniPath gives for this folder.
        ini.write(QStringLiteral("[库房管理系统]\n系统配置=%1\n")
                      .arg(talvane::fixtures::sqliteConnectionString(path))
                      .toUtf8());
        ini.close();
        // openDesignerDatabase gives nullopt when it opened the connection and a value when it
        // failed, as the next test shows.
        ASSERT_EQ(openDesignerDatabase(storedConnectionString(dir.path())), std::nullopt);
    }
    void TearDown() override
    {
        // The window is destroyed before the connection is removed. This way no QSqlDatabase copy
        // held by the designer is still alive when removeDatabase runs.
        window.reset();
        QSqlDatabase::removeDatabase(QString::fromLatin1(kConnectionName));
    }

    QSqlDatabase db() const { return QSqlDatabase::database(QString::fromLatin1(kConnectionName)); }

    // With asDefault, the layout is also written to the default table through setDefaultLayout.
    void store(const PrintLayout& layout, bool asDefault = false)
    {
        ASSERT_TRUE(invlayout::insertLayout(db(), layout).ok());
        if (asDefault) {
            ASSERT_TRUE(invlayout::setDefaultLayout(db(), layout).ok());
        }
    }

    TFrmSeting& open()
    {
        // A second open() in a test destroys the earlier window and gives a freshly loaded
        // designer on the same database.
        window = std::make_unique<TFrmSeting>(services, db());
        window->show();
        // Made the active window so that the Ctrl shortcuts QTest sends reach the designer.
        QApplication::setActiveWindow(window.get());
        driver = std::make_unique<WindowDriver>(*window);
        return *window;
    }

    // The rows of one layout table: every column of each row by name.
    std::vector<QSqlRecord> rows(const QString& table) const
    {
        std::vector<QSqlRecord> out;
        QSqlQuery q(db());
        // Ordered by name, so the rows come back in a stable order.
        EXPECT_TRUE(q.exec(QStringLiteral("select * from %1 order by SInvoiceName").arg(table)));
        while (q.next())
            out.push_back(q.record());
        return out;
    }

    LayoutMarker& marker(const QString& name)
    {
        // The EXPECT names any marker that is not found.
        LayoutMarker* m = window->marker(name);
        EXPECT_NE(m, nullptr) << name.toStdString();
        return *m;
    }

    // A left drag from a point of the marker to a point of the page, as the mouse does it.
    void drag(LayoutMarker& m, QPoint grip, QPoint pageTarget)
    {
        // The press is at grip, in the marker's own coordinates. The target, given in page pixels,
        // becomes marker coordinates by subtracting the marker's position. The move event is built
        // by hand so that it carries the held left button.
        QTest::mousePress(&m, Qt::LeftButton, Qt::NoModifier, grip);
        const QPoint local = pageTarget - m.pos();
        QMouseEvent move(QEvent::MouseMove, QPointF(local), m.mapToGlobal(QPointF(local)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&m, &move);
        QTest::mouseRelease(&m, Qt::LeftButton, Qt::NoModifier, local);
    }

    QTemporaryDir dir;
    ScriptedServices services;
    std::unique_ptr<TFrmSeting> window;
    std::unique_ptr<WindowDriver> driver;
};

TEST_F(DesignerTest, OpeningFailsWithoutADatabase)
{
    // An empty folder has no Config.ini, so the stored connection string is empty and opening must
    // fail.
    QTemporaryDir empty;
    EXPECT_TRUE(storedConnectionString(empty.path()).isEmpty());
    EXPECT_NE(openDesignerDatabase(storedConnectionString(empty.path())), std::nullopt);
    // A connection string naming a file that does not exist must fail too.
    taldb::ConnectionSpec missing;
    missing.dataSource = empty.filePath(QStringLiteral("missing.db"));
    EXPECT_NE(openDesignerDatabase(taldb::buildConnectionString(missing)), std::nullopt);
    EXPECT_FALSE(QFile::exists(missing.dataSource)) << "opening must not create a database file";
}

TEST_F(DesignerTest, ADatabaseWithoutTheLayoutTablesEndsTheProgramWithTheMessage)
{
    // Without tb_printsetup, the designer reports a single error and startFailed() turns true.
    ASSERT_TRUE(QSqlQuery(db()).exec(QStringLiteral("drop table tb_printsetup")));
    window = std::make_unique<TFrmSeting>(services, db());
    EXPECT_TRUE(window->startFailed());
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("error:\n连接数据库错误!")});
}

TEST_F(DesignerTest, ShowingLoadsTheFirstLayoutAndTicksTheDefault)
{
    // "B格式" is the default, but "A格式" is listed first and is what opens, so the default tick
    // starts cleared.
    store(storedLayout(QStringLiteral("B格式"), 20), true);
    store(storedLayout(QStringLiteral("A格式"), 10));
    TFrmSeting& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("发票设置"));
    EXPECT_EQ(driver->text(QStringLiteral("pnlHeader")), QStringLiteral("发票设置页面   (单位:毫米)"));
    EXPECT_EQ(driver->text(QStringLiteral("cbInvoiceName")), QStringLiteral("A格式"));
    EXPECT_FALSE(driver->find<QCheckBox>(QStringLiteral("chkDefault"))->isChecked());
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("190"));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperWidtch")), QStringLiteral("100"));
    // 190 x 100 mm at 3 px per mm across and 2 px per mm down.
    EXPECT_EQ(driver->find<QWidget>(QStringLiteral("pnlPage"))->size(), QSize(570, 200));
    EXPECT_EQ(driver->text(QStringLiteral("cbLines")), QStringLiteral("4"));
    EXPECT_EQ(driver->text(QStringLiteral("weitiao")), QStringLiteral("-2"));
    // X = 10 mm, Y = 5 mm place the marker at pixel (30, 10).
    EXPECT_EQ(marker(QStringLiteral("pnlCustomerName")).pos(), QPoint(30, 10));

    // Choosing "B格式" ticks the default box and moves the customer-name marker to 20, 10 mm, pixel
    // (60, 20).
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("B格式"));
    EXPECT_TRUE(driver->find<QCheckBox>(QStringLiteral("chkDefault"))->isChecked());
    EXPECT_EQ(marker(QStringLiteral("pnlCustomerName")).pos(), QPoint(60, 20));

    // A new name confirmed with Enter keeps the page and the markers; only the item area starts afresh.
    driver->clear(QStringLiteral("cbInvoiceName"));
    driver->type(QStringLiteral("cbInvoiceName"), QStringLiteral("新格式"));
    EXPECT_EQ(driver->text(QStringLiteral("edtDetailWidth")), QStringLiteral("150")) << "nothing changes while typing";
    driver->key(QStringLiteral("cbInvoiceName"), Qt::Key_Return);
    EXPECT_EQ(driver->text(QStringLiteral("cbInvoiceName")), QStringLiteral("新格式"));
    EXPECT_EQ(marker(QStringLiteral("pnlCustomerName")).pos(), QPoint(60, 20));
    // The page size of "B格式" (180 + 20 mm) is carried over to the new name.
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("200"));
    EXPECT_EQ(driver->text(QStringLiteral("edtDetailWidth")), QString());
    // The item area for a new name starts with an empty width and 3 lines.
    EXPECT_EQ(driver->text(QStringLiteral("cbLines")), QStringLiteral("3"));
    EXPECT_TRUE(services.messages.isEmpty()) << services.messages.join(u'|').toStdString();
}

// A stored layout is loaded when chosen from the list or confirmed with Enter, not when the typed text passes
// through its name; moved markers are dropped only after a question.
TEST_F(DesignerTest, ALayoutLoadsOnChoiceOrEnterAndMovedMarkersAreDroppedOnlyOnYes)
{
    store(storedLayout(QStringLiteral("A"), 10));
    store(storedLayout(QStringLiteral("B"), 20));
    open();
    LayoutMarker& customer = marker(QStringLiteral("pnlCustomerName"));
    ASSERT_EQ(customer.pos(), QPoint(30, 10));
    // Pixel (300, 100) is 100, 50 mm; the moved marker makes the layout count as changed.
    drag(customer, {2, 2}, {300, 100});
    ASSERT_EQ(customer.pos(), QPoint(300, 100));

    // "B" on the way to "B2": nothing is loaded, and the item area keeps its boxes.
    driver->clear(QStringLiteral("cbInvoiceName"));
    // "B" matches a stored name on the way to "B2", yet nothing is loaded and no question is
    // asked.
    driver->type(QStringLiteral("cbInvoiceName"), QStringLiteral("B"));
    EXPECT_EQ(customer.pos(), QPoint(300, 100));
    EXPECT_EQ(driver->text(QStringLiteral("edtDetailWidth")), QStringLiteral("150"));
    driver->type(QStringLiteral("cbInvoiceName"), QStringLiteral("2"));
    EXPECT_EQ(customer.pos(), QPoint(300, 100));
    EXPECT_EQ(driver->text(QStringLiteral("edtDetailWidth")), QStringLiteral("150"));
    EXPECT_TRUE(services.messages.isEmpty()) << services.messages.join(u'|').toStdString();

    // Choosing "B" from the list with the marker moved: asked; No keeps the page and the name shown before.
    const QString question = QStringLiteral("question:当前格式的标记位置已改动但未保存，放弃这些改动吗？");
    // No is the answer to the discard question.
    services.answers.push_back(false);
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("B"));
    EXPECT_EQ(services.messages, QStringList{question});
    EXPECT_EQ(customer.pos(), QPoint(300, 100));
    // After No, the combo box goes back to the name shown before.
    EXPECT_EQ(driver->text(QStringLiteral("cbInvoiceName")), QStringLiteral("A"));
    // Enter on a stored name asks too; Yes loads it.
    services.answers.push_back(true);
    driver->clear(QStringLiteral("cbInvoiceName"));
    driver->type(QStringLiteral("cbInvoiceName"), QStringLiteral("B"));
    driver->key(QStringLiteral("cbInvoiceName"), Qt::Key_Return);
    EXPECT_EQ(services.messages, (QStringList{question, question}));
    EXPECT_EQ(customer.pos(), QPoint(60, 20));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("200"));
    // Nothing moved since: the next choice loads without a question.
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("A"));
    // Nothing has moved since "B" was loaded, so "A" loads without a question and the message
    // count stays at 2.
    EXPECT_EQ(customer.pos(), QPoint(30, 10));
    EXPECT_EQ(services.messages.size(), 2);
}

// The zoom spreads the page out; positions stay in millimetres, and 100 % is the page's own scale.
TEST_F(DesignerTest, TheZoomEnlargesThePageAndKeepsEveryPositionInMillimetres)
{
    store(storedLayout(QStringLiteral("A"), 10));
    open();
    LayoutMarker& customer = marker(QStringLiteral("pnlCustomerName"));
    auto* page = driver->find<QWidget>(QStringLiteral("pnlPage"));
    // At 100 %, one millimetre is 3 px across and 2 px down.
    ASSERT_EQ(driver->text(QStringLiteral("cbZoom")), QStringLiteral("100%"));
    ASSERT_EQ(page->size(), QSize(570, 200));
    // Ctrl+Plus steps 100 % to 200 %, which doubles page and marker pixels: 10, 5 mm becomes (60,
    // 20).
    QTest::keyClick(window.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(driver->text(QStringLiteral("cbZoom")), QStringLiteral("200%"));
    EXPECT_EQ(page->size(), QSize(1140, 400));
    EXPECT_EQ(customer.pos(), QPoint(60, 20));
    // A drop at 200 %: page pixel (451, 61) is X = 75, Y = 15 mm.
    drag(customer, {2, 2}, {451, 61});
    // At 200 %, a millimetre is 6 px across and 4 px down. So 451 / 6 = 75.2 gives 75, and 61 / 4
    // = 15.25 gives 15.
    EXPECT_EQ(driver->text(QStringLiteral("edtCurX")), QStringLiteral("75"));
    EXPECT_EQ(driver->text(QStringLiteral("edtCurY")), QStringLiteral("15"));
    driver->pick(QStringLiteral("cbZoom"), QStringLiteral("400%"));
    // At 400 %, 75 x 12 = 900 and 15 x 8 = 120.
    EXPECT_EQ(customer.pos(), QPoint(900, 120));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("190"));
    // layoutFromWindow reads the millimetres back from the window, whatever the zoom.
    std::optional<PrintLayout> layout = window->layoutFromWindow();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->NCustomerNameX, 75);
    EXPECT_EQ(layout->NCustomerNameY, 15);
    EXPECT_EQ(layout->NPaperLength, 190);
    EXPECT_EQ(layout->NdateX, 24) << "an untouched marker keeps its millimetres";
    // Back to 100 %, and Ctrl+Z still takes the move back to where it started.
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(driver->text(QStringLiteral("cbZoom")), QStringLiteral("100%"));
    // The moved marker at 100 %: 75 x 3 = 225 and 15 x 2 = 30.
    EXPECT_EQ(customer.pos(), QPoint(225, 30));
    // The undo still restores the 10, 5 mm place, although the zoom changed after the move.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(customer.pos(), QPoint(30, 10));
    EXPECT_TRUE(services.messages.isEmpty()) << services.messages.join(u'|').toStdString();
}

TEST_F(DesignerTest, DraggingAMarkerPlacesItsCornerAtTheDropPoint)
{
    store(storedLayout(QStringLiteral("A"), 10));
    open();
    // The tax-number marker (i = 2) starts at 38, 19 mm, pixel (114, 38).
    LayoutMarker& tax = marker(QStringLiteral("pnlTaxplayerNo"));
    const QPoint start = tax.pos();
    // Dropped at page pixel (451, 61): X = 150, Y = 30, and the position boxes follow.
    drag(tax, {4, 4}, {451, 61});
    // The marker keeps the exact drop pixel. The stored millimetres are cut to whole numbers: 451
    // / 3 = 150.3 gives 150, and 61 / 2 = 30.5 gives 30.
    EXPECT_EQ(tax.pos(), QPoint(451, 61));
    EXPECT_EQ(driver->text(QStringLiteral("edtCurX")), QStringLiteral("150"));
    EXPECT_EQ(driver->text(QStringLiteral("edtCurY")), QStringLiteral("30"));
    std::optional<PrintLayout> layout = window->layoutFromWindow();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->NTaxplayerNoX, 150);
    EXPECT_EQ(layout->NTaxplayerNoY, 30);

    // Onto another marker, onto itself (a click) and off the page: nothing moves.
    LayoutMarker& date = marker(QStringLiteral("pnldate"));
    // Drops onto another marker, onto the marker itself and past the page's right edge are all
    // refused.
    drag(tax, {4, 4}, date.pos() + QPoint(2, 2));
    drag(tax, {4, 4}, tax.pos() + QPoint(4, 4));
    drag(tax, {4, 4}, {window->findChild<QWidget*>(QStringLiteral("pnlPage"))->width() + 5, 20});
    EXPECT_EQ(tax.pos(), QPoint(451, 61));

    // Ctrl+Z takes the last move back; the arrow keys move the selected marker by a millimetre.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    // The refused drops recorded no moves, so one Ctrl+Z took the first drag back to the start.
    EXPECT_EQ(tax.pos(), start);
    // Right and Down each move one millimetre, which is 3 px across and 2 px down at 100 %.
    QTest::keyClick(&tax, Qt::Key_Right);
    QTest::keyClick(&tax, Qt::Key_Down);
    EXPECT_EQ(tax.pos(), start + QPoint(3, 2));
    // Ctrl+Z undoes only the last arrow step, the Down one.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tax.pos(), start + QPoint(3, 0));
    EXPECT_TRUE(services.messages.isEmpty()) << services.messages.join(u'|').toStdString();
}

TEST_F(DesignerTest, TypedPositionsMoveTheMarkerAndBadOnesAreRefused)
{
    store(storedLayout(QStringLiteral("A"), 10));
    open();
    LayoutMarker& detail = marker(QStringLiteral("pnlDetail"));
    const QPoint start = detail.pos();
    QString title;
    // Refused: not numbers, not positive, beyond the 190 x 100 mm page; then a good one.
    const QStringList refused[] = {
        {QStringLiteral("abc"), QStringLiteral("5")}, {QStringLiteral("-5"), QStringLiteral("5")},
        {QStringLiteral("0"), QStringLiteral("5")},   {QStringLiteral("5"), QString()},
        {QStringLiteral("190"), QStringLiteral("5")}, {QStringLiteral("5"), QStringLiteral("100")}};
    // The script tries each refused pair in turn, then enters a good pair and presses "确定".
    services.dialogs[QStringLiteral("FrmOneSet")].push_back([&](QDialog& d) {
        WindowDriver dialog(d);
        title = dialog.text(QStringLiteral("pnlTitle"));
        // The X box is filled with the marker's X in millimetres, which is its pixel X over 3.
        EXPECT_EQ(dialog.text(QStringLiteral("edtX")), QString::number(start.x() / 3));
        // Four pairs fail checkBox: not a number, negative, zero and an empty Y. Two pass it but
        // leave the 190 x 100 mm page, since X = 190 and Y = 100 are the first values past its
        // edges.
        for (const QStringList& xy : refused) {
            dialog.find<QLineEdit>(QStringLiteral("edtX"))->setText(xy[0]);
            dialog.find<QLineEdit>(QStringLiteral("edtY"))->setText(xy[1]);
            dialog.press(QStringLiteral("btnOK"));
            // Each refused press leaves the preset Rejected result.
            EXPECT_EQ(d.result(), QDialog::Rejected) << xy.join(u',').toStdString();
        }
        // Surrounding spaces are accepted and trimmed away.
        dialog.find<QLineEdit>(QStringLiteral("edtX"))->setText(QStringLiteral(" 40 "));
        dialog.find<QLineEdit>(QStringLiteral("edtY"))->setText(QStringLiteral("30"));
        dialog.press(QStringLiteral("btnOK"));
    });
    // A right click on a marker opens its position dialog through runDialog.
    QTest::mouseClick(&detail, Qt::RightButton, Qt::NoModifier, {3, 3});
    EXPECT_EQ(title, QStringLiteral("(明细)定位设置"));
    // 40 x 3 = 120 and 30 x 2 = 60.
    EXPECT_EQ(detail.pos(), QPoint(120, 60));
    EXPECT_EQ(services.messages.count(QStringLiteral("error:\n输入的数值不合法!")), 4);
    EXPECT_EQ(services.messages.filter(QStringLiteral("坐标超出发票范围")).size(), 2);

    // "退出" leaves the marker where it is.
    services.dialogs[QStringLiteral("FrmOneSet")].push_back([&](QDialog& d) {
        WindowDriver dialog(d);
        title = dialog.text(QStringLiteral("pnlTitle"));
        dialog.find<QLineEdit>(QStringLiteral("edtX"))->setText(QStringLiteral("7"));
        dialog.press(QStringLiteral("btnExit"));
    });
    // The total-sum marker sits at 52 mm. "退出" must not move it to 7 mm, which is pixel 21.
    QTest::mouseClick(&marker(QStringLiteral("pnlTotalSum")), Qt::RightButton, Qt::NoModifier, {3, 3});
    EXPECT_EQ(title, QStringLiteral("(合计金额（小写）) 定位设置"));
    EXPECT_NE(marker(QStringLiteral("pnlTotalSum")).x(), 21);
}

TEST_F(DesignerTest, ThePageIsResizedByItsEdgesAndItsSizeBoxes)
{
    // Without a stored layout, the page opens at 569 x 202 px. That is shown as 189 and 101 mm:
    // 569 / 3 = 189.7 cut down, and 202 / 2 = 101.
    open();
    auto* page = driver->find<QWidget>(QStringLiteral("pnlPage"));
    ASSERT_EQ(page->size(), QSize(569, 202));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("189"));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperWidtch")), QStringLiteral("101"));
    // Where the press lands decides the pull: the bottom-right corner, an edge, or inside the
    // page.
    const auto pull = [&](QPoint from, QPoint to) {
        QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), page->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, to);
    };
    // 600 / 3 = 200 mm and 250 / 2 = 125 mm.
    pull({page->width() - 1, page->height() - 1}, {600, 250}); // corner
    EXPECT_EQ(page->size(), QSize(600, 250));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperLength")), QStringLiteral("200"));
    EXPECT_EQ(driver->text(QStringLiteral("edtPaperWidtch")), QStringLiteral("125"));
    pull({page->width() - 2, 50}, {450, 90}); // right edge: the height stays
    EXPECT_EQ(page->size(), QSize(450, 250));
    pull({50, page->height() - 1}, {700, 120}); // bottom edge: the width stays
    EXPECT_EQ(page->size(), QSize(450, 120));
    pull({50, 50}, {100, 100}); // inside: no resizing
    EXPECT_EQ(page->size(), QSize(450, 120));

    // The size boxes, checked when left.
    auto* width = driver->find<QLineEdit>(QStringLiteral("edtPaperLength"));
    // The box is checked on Enter. processEvents lets queued work finish before the page is read.
    width->setFocus();
    width->setText(QStringLiteral("210"));
    driver->key(QStringLiteral("edtPaperLength"), Qt::Key_Return);
    QCoreApplication::processEvents();
    // 210 mm x 3 = 630 px.
    EXPECT_EQ(page->width(), 630);
    // Each bad width gives one error, puts the focus back in the box and leaves the page at 630
    // px.
    for (const QString& bad : {QStringLiteral("-4"), QStringLiteral("abc"), QStringLiteral("0")}) {
        services.messages.clear();
        width->setFocus();
        width->setText(bad);
        driver->key(QStringLiteral("edtPaperLength"), Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(services.messages, QStringList{QStringLiteral("error:\n输入的宽或高数值不合法!")})
            << bad.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), width) << "the focus returns to the box";
        EXPECT_EQ(page->width(), 630);
    }
}

TEST_F(DesignerTest, SavingANewLayoutAsDefaultStoresEveryColumnAndReloads)
{
    // The old layout is the only one stored, so it is what opens. The new name below is set
    // without Enter, so it loads nothing and keeps the old page.
    store(storedLayout(QStringLiteral("旧格式"), 10), true);
    open();
    // The surrounding spaces are dropped when the name is saved, as the row check below expects.
    driver->find<QComboBox>(QStringLiteral("cbInvoiceName"))->setEditText(QStringLiteral("  新格式 "));
    // 100 / 3 = 33.3 and 50 / 2 = 25.
    drag(marker(QStringLiteral("pnlCustomerName")), {2, 2}, {100, 50}); // saved as X = 33, Y = 25
    driver->find<QLineEdit>(QStringLiteral("edtDetailWidth"))->setText(QStringLiteral("160"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailHeight"))->setText(QStringLiteral("30"));
    driver->pick(QStringLiteral("cbLines"), QStringLiteral("5"));
    driver->clear(QStringLiteral("weitiao"));
    // The box drops the letters, so "a-3x" reads "-3".
    driver->type(QStringLiteral("weitiao"), QStringLiteral("a-3x"));
    EXPECT_EQ(driver->text(QStringLiteral("weitiao")), QStringLiteral("-3"));
    // The scripted font choice returns 12 points for "btnFont".
    services.fonts.push_back(12);
    driver->press(QStringLiteral("btnFont"));
    driver->find<QCheckBox>(QStringLiteral("chkDefault"))->setChecked(true);
    // Taken before saving, so each stored column can be compared with what the window held.
    std::optional<PrintLayout> expected = window->layoutFromWindow();
    ASSERT_TRUE(expected);
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("info:\n设置发票格式成功!")});
    EXPECT_FALSE(window->isVisible()) << "a successful save closes the designer";

    const std::vector<QSqlRecord> named = rows(QStringLiteral("tb_printsetup"));
    ASSERT_EQ(named.size(), 2u);
    const QSqlRecord& row =
        named[0].value(QStringLiteral("SInvoiceName")) == QStringLiteral("新格式") ? named[0] : named[1];
    EXPECT_EQ(row.value(QStringLiteral("SInvoiceName")).toString(), QStringLiteral("新格式"));
    // The row's key is a generated string of 38 characters.
    EXPECT_EQ(row.value(QStringLiteral("UPrintNo")).toString().size(), 38);
    // Column by column, against what the window held.
    const PrintLayout read = invlayout::layoutFromRecord(row);
    // Each numeric column named by layoutNumberColumns must hold the window's value.
    for (const invlayout::LayoutNumberColumn& column : invlayout::layoutNumberColumns())
        EXPECT_EQ(row.value(QString::fromLatin1(column.name)).toInt(), (*expected).*column.member) << column.name;
    EXPECT_EQ(read.NCustomerNameX, 33);
    EXPECT_EQ(read.NCustomerNameY, 25);
    EXPECT_EQ(read.NPaperFont, 12);
    EXPECT_EQ(read.NPrintLines, 5);
    EXPECT_EQ(read.NPrintDetailWidth, 160);
    EXPECT_EQ(read.weitiao, -3);
    EXPECT_EQ(read.NPaperLength, 190);

    // The default table holds this layout only, under a key of its own.
    const std::vector<QSqlRecord> defaults = rows(QStringLiteral("tb_defaultprintsetup"));
    // The default row is a copy of the saved layout under a different key. With the key copied
    // over, it equals the named row.
    ASSERT_EQ(defaults.size(), 1u);
    PrintLayout copy = invlayout::layoutFromRecord(defaults[0]);
    EXPECT_NE(copy.UPrintNo, read.UPrintNo);
    copy.UPrintNo = read.UPrintNo;
    EXPECT_EQ(copy, read);

    // Reloaded in a new designer: listed once, ticked as default, the marker back at pixel (99, 50).
    services.messages.clear();
    // A fresh designer lists each of the two names once.
    open();
    auto* names = driver->find<QComboBox>(QStringLiteral("cbInvoiceName"));
    EXPECT_EQ(names->count(), 2);
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("新格式"));
    EXPECT_TRUE(driver->find<QCheckBox>(QStringLiteral("chkDefault"))->isChecked());
    // 33 x 3 = 99 and 25 x 2 = 50: the drop pixel 100 comes back as 99 because the millimetres
    // were cut.
    EXPECT_EQ(marker(QStringLiteral("pnlCustomerName")).pos(), QPoint(99, 50));
    EXPECT_EQ(driver->text(QStringLiteral("weitiao")), QStringLiteral("-3"));
}

TEST_F(DesignerTest, SavingWithAndWithoutTheDefaultTick)
{
    const PrintLayout first = storedLayout(QStringLiteral("甲"), 10);
    store(first, true);
    store(storedLayout(QStringLiteral("乙"), 20));
    // The default row's first column, compared below to show that the default row was replaced.
    const QString oldDefaultKey = rows(QStringLiteral("tb_defaultprintsetup"))[0].value(0).toString();

    // The default layout saved without the tick: only the named row changes.
    open();
    // "乙" is listed first and opens, although "甲" is the default.
    ASSERT_EQ(driver->text(QStringLiteral("cbInvoiceName")), QStringLiteral("乙"));
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("甲"));
    driver->find<QCheckBox>(QStringLiteral("chkDefault"))->setChecked(false);
    // A value that is not a whole number is stored as 0 in the named row.
    driver->find<QLineEdit>(QStringLiteral("weitiao"))->setText(QStringLiteral("2.5"));
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(invlayout::findLayout(db(), QStringLiteral("甲")).layout->weitiao, 0);
    // The default row keeps the old value because the tick was cleared.
    EXPECT_EQ(invlayout::readDefaultLayout(db()).layout->weitiao, first.weitiao);
    EXPECT_EQ(rows(QStringLiteral("tb_printsetup")).size(), 2u);

    // Another layout saved with the tick replaces the default row.
    open();
    driver->pick(QStringLiteral("cbInvoiceName"), QStringLiteral("乙"));
    ASSERT_FALSE(driver->find<QCheckBox>(QStringLiteral("chkDefault"))->isChecked());
    // Ticking another layout makes its row the only default row, under a new key.
    driver->find<QCheckBox>(QStringLiteral("chkDefault"))->setChecked(true);
    driver->press(QStringLiteral("btnOK"));
    const std::vector<QSqlRecord> defaults = rows(QStringLiteral("tb_defaultprintsetup"));
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].value(QStringLiteral("SInvoiceName")).toString(), QStringLiteral("乙"));
    EXPECT_NE(defaults[0].value(0).toString(), oldDefaultKey);

    // A listed name typed in other letter case updates that layout rather than adding a second one.
    store(storedLayout(QStringLiteral("Std"), 30));
    open();
    // "STD" differs from the stored "Std" only in letter case.
    driver->find<QComboBox>(QStringLiteral("cbInvoiceName"))->setEditText(QStringLiteral("STD"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailWidth"))->setText(QStringLiteral("77"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailHeight"))->setText(QStringLiteral("20"));
    driver->press(QStringLiteral("btnOK"));
    // Still three rows: "Std" was updated, and no "STD" row was added.
    EXPECT_EQ(rows(QStringLiteral("tb_printsetup")).size(), 3u);
    EXPECT_EQ(invlayout::findLayout(db(), QStringLiteral("Std")).layout->NPrintDetailWidth, 77);
    // This test makes three successful saves, and each one reports success.
    EXPECT_EQ(services.messages.count(QStringLiteral("info:\n设置发票格式成功!")), 3);
}

TEST_F(DesignerTest, NamesAreStoredAsTypedAndBadSavesWriteNothing)
{
    open();
    auto* names = driver->find<QComboBox>(QStringLiteral("cbInvoiceName"));
    // No name.
    names->setEditText(QStringLiteral("   "));
    // A name of only spaces counts as empty.
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("error:\n发票名称不能为空!")});
    // Item-area boxes still empty for a new name.
    services.messages.clear();
    // "x" is a new name, so the item-area boxes are empty and fail the number check. Nothing is
    // written and the window stays open.
    names->setEditText(QStringLiteral("x"));
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("error:\n输入的数值不合法!")});
    EXPECT_TRUE(rows(QStringLiteral("tb_printsetup")).empty());
    EXPECT_TRUE(window->isVisible());

    // Quotes and SQL in a name are only text.
    services.messages.clear();
    // A name with quotes, a semicolon and a comment marker.
    const QString name = QStringLiteral("O'Brien\"; drop table tb_printsetup; --");
    names->setEditText(name);
    driver->find<QLineEdit>(QStringLiteral("edtDetailWidth"))->setText(QStringLiteral("100"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailHeight"))->setText(QStringLiteral("20"));
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("info:\n设置发票格式成功!")});
    const std::vector<QSqlRecord> named = rows(QStringLiteral("tb_printsetup"));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].value(QStringLiteral("SInvoiceName")).toString(), name);
}

TEST_F(DesignerTest, ALockedDatabaseGivesTheMessageAndLeavesTheRowsAsTheyWere)
{
    store(storedLayout(QStringLiteral("甲"), 10), true);
    open();
    // A 50 ms busy timeout lets the blocked write fail quickly rather than wait.
    QSqlQuery(db()).exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    // Another program holds the write lock.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(dir.filePath(QStringLiteral("talvane.db")));
    ASSERT_TRUE(other.open());
    // "begin immediate" takes SQLite's write lock and holds it until the rollback below.
    ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("begin immediate")));

    driver->find<QComboBox>(QStringLiteral("cbInvoiceName"))->setEditText(QStringLiteral("乙"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailWidth"))->setText(QStringLiteral("100"));
    driver->find<QLineEdit>(QStringLiteral("edtDetailHeight"))->setText(QStringLiteral("20"));
    driver->find<QCheckBox>(QStringLiteral("chkDefault"))->setChecked(true);
    driver->press(QStringLiteral("btnOK"));
    // With the default tick set, the save reports the write error twice.
    EXPECT_EQ(services.messages,
              (QStringList{QStringLiteral("error:\n写数据库错误!!"), QStringLiteral("error:\n写数据库错误!!")}));
    EXPECT_TRUE(window->isVisible()) << "the work stays on the screen to be saved again";

    // After the lock is released, neither the new named row nor the new default row is found.
    ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("rollback")));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    EXPECT_EQ(rows(QStringLiteral("tb_printsetup")).size(), 1u);
    const std::vector<QSqlRecord> defaults = rows(QStringLiteral("tb_defaultprintsetup"));
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].value(QStringLiteral("SInvoiceName")).toString(), QStringLiteral("甲"));

    // Once the lock is gone the same window saves.
    services.messages.clear();
    driver->press(QStringLiteral("btnOK"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("info:\n设置发票格式成功!")});
    EXPECT_EQ(invlayout::readDefaultLayout(db()).layout->SInvoiceName, QStringLiteral("乙"));
}

TEST_F(DesignerTest, TheTestPagePrintsTheCurrentLayoutToPdf)
{
    store(storedLayout(QStringLiteral("甲"), 10));
    open();
    // 450 / 3 = 150 mm and 20 / 2 = 10 mm.
    drag(marker(QStringLiteral("pnlPrintTicktNo")), {2, 2}, {450, 20}); // 150 mm across, 10 mm down
    const QString pdf = dir.filePath(QStringLiteral("test.pdf"));
    // The file choice returns this path, so the test page is written there.
    services.files.push_back(pdf);
    driver->press(QStringLiteral("btnPreview"));
    EXPECT_EQ(services.messages, QStringList{QStringLiteral("info:\n测试页已保存到 %1").arg(pdf)});
    QProcess text;
    // pdftotext -bbox prints each word with its box in points.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // The invoice number's box starts 150 layout millimetres from the paper's left edge: a layout millimetre is
    // 1/25 inch in whole device pixels, 7 at 180 dpi.
    const qsizetype at = out.indexOf(QStringLiteral(">00000001<"));
    ASSERT_GE(at, 0) << out.toStdString();
    const QString line = out.mid(out.lastIndexOf(u'\n', at), at - out.lastIndexOf(u'\n', at));
    const double xMin = line.section(QStringLiteral("xMin=\""), 1).section(u'"', 0, 0).toDouble();
    // 150 layout millimetres are 150 x 7 device pixels at 180 dpi, at 72 points per inch: 150 x 7
    // x 72 / 180 = 420 points, within 1 point.
    EXPECT_NEAR(xMin, 150 * 7 * 72.0 / 180, 1.0);
    // Cancelling the file choice writes nothing.
    services.messages.clear();
    // An empty path scripts a cancelled file choice.
    services.files.push_back(QString());
    driver->press(QStringLiteral("btnPreview"));
    EXPECT_TRUE(services.messages.isEmpty());
}

// Installed (<prefix>/bin beside <prefix>/share/talvane) the designer reads its Config.ini from the user's
// settings folder, whether or not it could write beside itself.
TEST(DesignerConfig, InstalledDesignerReadsConfigIniFromTheUsersFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A usr/bin beside usr/share/talvane makes the designer count as installed.
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("usr/share/talvane"))));
    // XDG_CONFIG_HOME points into the temporary folder, so the user's settings folder is
    // home/.config there.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("home/.config"))));
    const QString user = root.filePath(QStringLiteral("home/.config/brevink/Config.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(user).path()));
    QFile ini(user);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[库房管理系统]\n系统配置=Data Source=/srv/shop.db;Mode = ReadWrite;\n").toUtf8());
    ini.close();

    const QString path = configIniPath(bin);
    const QString stored = storedConnectionString(bin);
    // The variable is restored before any expectation is checked. A variable that was unset before
    // is unset again.
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
    // The Config.ini path is the one in the user's settings folder, and the connection string
    // comes back as written.
    EXPECT_EQ(path, user);
    EXPECT_EQ(stored, QStringLiteral("Data Source=/srv/shop.db;Mode = ReadWrite;"));
}

} // namespace

namespace {

// Creates the file's folders, then writes the connection under the section and key the designer
// reads.
void writeConnection(const QString& path, const QString& connection)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile ini(path);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[库房管理系统]\n系统配置=%1\n").arg(connection).toUtf8());
}

// Without a Config.ini of its own the installed designer opens talvane's database: the user's talvane setting,
// else the machine's in /etc/xdg/talvane.
TEST(DesignerConfig, InstalledDesignerTakesTalvanesDatabaseSetting)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("usr/share/talvane"))));
    // Both variables are saved, pointed into the temporary folder and restored afterwards.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedXdgDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("home/.config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath(QStringLiteral("etc/xdg"))));

    const QString machine = QStringLiteral("Provider = SQLite;Data Source=/srv/machine.db;Mode = ReadWrite;");
    const QString user = QStringLiteral("Provider = SQLite;Data Source=/home/u/user.db;Mode = ReadWrite;");
    writeConnection(root.filePath(QStringLiteral("etc/xdg/talvane/config.ini")), machine);
    // At this point only the machine-wide talvane file exists.
    const QString fromMachine = storedConnectionString(bin);
    writeConnection(root.filePath(QStringLiteral("home/.config/talvane/config.ini")), user);
    // With the user's talvane file added, it is read instead of the machine's.
    const QString fromUser = storedConnectionString(bin);

    // Each variable is unset if it was not set before, or otherwise given back its old value.
    for (const auto& [name, saved] : {std::pair{"XDG_CONFIG_HOME", savedXdg}, {"XDG_CONFIG_DIRS", savedXdgDirs}}) {
        if (saved.isNull())
            qunsetenv(name);
        else
            qputenv(name, saved);
    }
    EXPECT_EQ(fromMachine, machine);
    EXPECT_EQ(fromUser, user);
}

} // namespace
