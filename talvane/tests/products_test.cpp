// SPDX-License-Identifier: MIT
#include "core/ini_file.h"
#include "masterdata/pick_list_form.h"
#include "masterdata/pinyin_initials.h"
#include "masterdata/product_edit_form.h"
#include "masterdata/product_list_form.h"
#include "masterdata/products_form.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

TEST(ShortCode, InitialsOfEveryChineseCharacterOthersAsTheyAre)
{
    // Each case pairs a name with its expected short code; the comments on the rows note where a
    // character sits in GB2312, so the first and last characters of level 1, a level 2 character
    // and the 学/压 neighbours in the X/Y region are all covered.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"中国", "ZG"},
        {"abc中", "ABCZ"},
        {"绿茶叶", "LCY"},
        {"A4纸 500张", "A4Z 500Z"},
        {"啊", "A"},    // B0A1, first of level 1
        {"座", "Z"},    // D7F9, last of level 1
        {"学习", "XX"}, // 学 is D1A7: between the last X syllables and the first Y
        {"压", "Y"},    // D1B9
        {"亍", "C"},    // level 2 (D8A1), beyond the pinyin-ordered part of GB2312
        {"鑫琪淼昊茗粽", "XQMHMZ"},
        {"重庆小面", "CQXM"}, // 重 read in context
        {"（１）", "（１）"}, // full-width symbols and digits, kept
        {"%'_", "%'_"},
        {"", ""},
    };
    // The name is streamed after a failed comparison, so a failure shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(ShortCodeFromName(QString::fromUtf8(c.name)), QString::fromUtf8(c.code)) << c.name;
}

// Drives the product catalogue window against a fresh SQLite database and checks the window's
// state, the stored rows and the prompts it raised.
class ProductsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Every test starts from a new database file in its own temporary folder, so rows never
        // carry over between tests.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // The session has no machine number: its tax items are the ones stored under none.
        exec("insert into tb_slxx values (1, 'null', '商品销售', 'null', 1700, 1, '')");
        // Tax item 1 has rate 1700 and item 2 has rate 500; the goods list later turns 500 into
        // "0.0500", so rates are in ten-thousandths.
        exec("insert into tb_slxx values (2, 'null', '服务业', 'null', 500, 1, '')");
        // The operator's name is what the printed list shows as 制表人.
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    }
    void TearDown() override
    {
        // The driver is made from the window, so it is dropped before the window it refers to.
        ui_.reset();
        window_.reset();
    }
    void open()
    {
        // Same order as in TearDown: the old driver goes before a new window replaces the old one.
        ui_.reset();
        window_ = std::make_unique<Tfrm_shopInfo>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    // Valid only after open() has run.
    WindowDriver& ui() { return *ui_; }
    QTreeWidget* tree() { return ui().find<QTreeWidget>(QStringLiteral("TreeView1")); }
    QTreeWidgetItem* node(const QString& name)
    {
        // Searches the whole tree and takes the first exact match; tests rely on class names being
        // unique.
        const auto found = tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    void select(const QString& name)
    {
        // Fails the test when the class is not shown in the tree, for instance when its parent
        // chain is broken.
        QTreeWidgetItem* n = node(name);
        ASSERT_TRUE(n) << name.toStdString();
        tree()->setCurrentItem(n);
    }
    // The tree as "parent/child" lines, in tree order.
    QStringList treeLines()
    {
        QStringList out;
        // The root has no parent, so its line is its bare name; for example the child 茶叶 under 食品
        // becomes "食品/茶叶".
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            out << ((*it)->parent() ? (*it)->parent()->text(0) + u'/' : QString()) + (*it)->text(0);
        return out;
    }
    // An empty parent adds a top-level class with ToolButton1; otherwise the parent is selected
    // first and ToolButton2 adds a child under it. Return in the name box saves the class.
    void addClass(const QString& parent, const QString& name)
    {
        if (parent.isEmpty()) {
            ui().press(QStringLiteral("ToolButton1"));
        } else {
            select(parent);
            ui().press(QStringLiteral("ToolButton2"));
        }
        ui().type(QStringLiteral("edt_classname"), name);
        ui().key(QStringLiteral("edt_classname"), Qt::Key_Return);
    }
    // The toolbar buttons are looked up as actions by object name, so this reads the action's
    // enabled state rather than a widget's.
    bool enabled(const char* action) { return window_->findChild<QAction*>(QString::fromLatin1(action))->isEnabled(); }
    // Values are bound by position in order; a failed prepare or exec stops the test and reports
    // the SQL and the driver's error text.
    void exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << statement.toStdString() << " " << q.lastError().text().toStdString();
    }
    void exec(const char* statement) { exec(QString::fromUtf8(statement)); }
    // Each result row becomes its columns joined by '|', and an empty or NULL column is an empty
    // string between bars, as in "P01|绿茶叶|LCY||盒|…".
    QStringList rows(const char* statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(QString::fromUtf8(statement))) << statement;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }
    // Reads column 0 of the product grid, which holds the product names, for every row currently
    // listed.
    QStringList listed()
    {
        QStringList out;
        for (int row = 0; row < ui().find<QTableView>(QStringLiteral("DBGrid1"))->model()->rowCount(); ++row)
            out << ui().cell(QStringLiteral("DBGrid1"), row, 0);
        return out;
    }
    // Adds a product to the chosen class through the edit dialog, as typed.
    void addProduct(const QString& code, const QString& name, const QString& price, const QStringList& answers = {})
    {
        // The handler runs when the product edit dialog opens, filling code, name, unit and
        // selling price.
        t_.dialogs.expect(QStringLiteral("frm_InputShopInfo"), [=](QDialog& dialog) {
            WindowDriver d(dialog);
            activate(dialog);
            d.type(QStringLiteral("Edit1"), code);
            d.type(QStringLiteral("Edit2"), name);
            d.type(QStringLiteral("Edit5"), QStringLiteral("盒"));
            d.type(QStringLiteral("Edit7"), price);
            // Giving the tax item box focus makes it take the first tax item; without that the
            // save is refused with 税种税目不能为空.
            d.find<QWidget>(QStringLiteral("ComboBox1"))->setFocus();
            d.press(QStringLiteral("ToolButton3"));
        });
        // Each answer is queued without a question text, so it answers the next prompt of any
        // wording; "yes" means true and anything else means false.
        for (const QString& a : answers)
            t_.prompt.answers.push_back({a == QLatin1String("yes")});
        // ToolButton5 is the add-product action, enabled only when a leaf class is selected.
        ui().press(QStringLiteral("ToolButton5"));
    }
    static void activate(QWidget& w)
    {
        w.activateWindow();
        // The wait result is ignored; the wait only gives the window time to become active before
        // keys are sent to it.
        static_cast<void>(QTest::qWaitForWindowActive(&w, 1000));
    }

    // Declared before t_ so the folder exists when the services are built from its path.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    // Destroyed after ui_, since members are destroyed in reverse order.
    std::unique_ptr<Tfrm_shopInfo> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// Builds a small tree, adds one product, then checks that a new child class takes over its
// parent's products and that duplicate or empty class names are refused.
TEST_F(ProductsTest, ClassesAndProductsAreAddedAndAChildTakesItsParentsProducts)
{
    open();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("商品资料"));
    EXPECT_EQ(treeLines(), QStringList{"商品类别"});
    // With nothing selected, neither a product nor a child class can be added.
    EXPECT_FALSE(enabled("ToolButton5"));
    EXPECT_FALSE(enabled("ToolButton2"));
    addClass({}, QStringLiteral("食品"));
    addClass({}, QStringLiteral("日用品"));
    // The surrounding spaces are trimmed, so the tree shows "茶叶" and the new class becomes the
    // current item.
    addClass(QStringLiteral("食品"), QStringLiteral("  茶叶 "));
    // Children follow their parent in tree order, so 茶叶 comes between 食品 and 日用品.
    EXPECT_EQ(treeLines(), (QStringList{"商品类别", "商品类别/食品", "食品/茶叶", "商品类别/日用品"}));
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("茶叶"));
    EXPECT_TRUE(enabled("ToolButton5"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u' ').toStdString();

    // The code is made upper case, the short code comes from the name, prices keep two decimals exactly.
    addProduct(QStringLiteral("p01"), QStringLiteral("绿茶叶"), QStringLiteral("12.345"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u' ').toStdString();
    // 12.345 is cut to 12.34 rather than rounded and stored times 10000 as 123400; the code p01 is
    // stored upper case and the short code LCY comes from 绿茶叶.
    EXPECT_EQ(rows("select * from tb_item"), QStringList{"P01|绿茶叶|LCY||盒|0|123400|茶叶|1"});
    EXPECT_EQ(listed(), QStringList{"绿茶叶"});
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1")), QStringLiteral("记录数：1"));
    // Column 4 shows the stored 123400 back as 12.34.
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 0, 4), QStringLiteral("12.34"));

    // A class in the middle has no products of its own: a new child takes them.
    addClass(QStringLiteral("茶叶"), QStringLiteral("绿茶"));
    // The product moves from 茶叶 to the new leaf 绿茶, because only leaves hold products.
    EXPECT_EQ(rows("select item_no, class_name from tb_item"), QStringList{"P01|绿茶"});
    EXPECT_EQ(rows("select class_name, class_parent from tb_class where class_name = '绿茶'"),
              QStringList{"绿茶|茶叶"});
    // Selecting a class that now has a child disables adding products to it.
    select(QStringLiteral("茶叶"));
    EXPECT_FALSE(enabled("ToolButton5"));
    EXPECT_EQ(listed(), QStringList{"绿茶叶"}); // the products of the leaves below
    select(QStringLiteral("日用品"));
    EXPECT_EQ(listed(), QStringList());
    // Deleting a product is off when the list is empty.
    EXPECT_FALSE(enabled("ToolButton6"));
    select(QStringLiteral("商品类别"));
    EXPECT_EQ(listed(), QStringList{"绿茶叶"});

    // Names are compared trimmed, also against classes the tree cannot show.
    exec("insert into tb_class values ('孤儿', '不存在')");
    // " 食品" matches after trimming, and 孤儿 matches although its parent is missing and the tree
    // does not show it.
    for (const char* name : {" 食品", "孤儿"}) {
        addClass({}, QString::fromUtf8(name));
        EXPECT_EQ(t_.prompt.messages.takeLast(), QStringLiteral("商品类型名称已经存在"));
    }
    // Saving an empty name goes through btn_saveclass, with no Return key press.
    ui().clear(QStringLiteral("edt_classname"));
    ui().press(QStringLiteral("btn_saveclass"));
    EXPECT_EQ(t_.prompt.messages.takeLast(), QStringLiteral("类型名称不能为空！"));
}

// Deletion asks first, refuses a class that has children or products, and removes only the class
// row itself.
TEST_F(ProductsTest, DeletingAClassAsksAndRefusesOneWithChildrenOrProducts)
{
    exec("insert into tb_class (class_name) values ('食品')");
    exec("insert into tb_class values ('茶叶', '食品')");
    exec("insert into tb_class (class_name) values ('空类')");
    // The product sits on 茶叶, a child of 食品, so 食品 is refused for its child and 茶叶 for its
    // product.
    exec("insert into tb_item values ('P01', '红茶', 'HC', '', '盒', 0, 80000, '茶叶', '1')");
    open();
    const QString question = QStringLiteral("确认要删除商品类型吗？删除的数据的数据不能恢复！");
    // With no class selected, the prompt asks for one instead of asking for confirmation.
    ui().press(QStringLiteral("ToolButton3"));
    EXPECT_EQ(t_.prompt.messages.takeLast(), QStringLiteral("请选择商品分类"));
    const struct {
        const char* name;
        const char* message;
    } refusals[] = {{"食品", "本类下面有子类不能删除!"}, {"茶叶", "本类下有商品不能删除!"}};
    // The confirmation is answered yes, so each refusal comes from the check made after the
    // question.
    for (const auto& r : refusals) {
        select(QString::fromUtf8(r.name));
        t_.prompt.answers.push_back({question, true});
        ui().press(QStringLiteral("ToolButton3"));
        EXPECT_EQ(t_.prompt.messages.takeLast(), QString::fromUtf8(r.message));
    }
    select(QStringLiteral("空类"));
    // Answering no leaves 空类 in place; only the second attempt, answered yes, deletes it.
    t_.prompt.answers.push_back({question, false});
    ui().press(QStringLiteral("ToolButton3"));
    t_.prompt.answers.push_back({question, true});
    ui().press(QStringLiteral("ToolButton3"));
    // Only 空类 is gone, and the product row is untouched.
    EXPECT_EQ(rows("select class_name from tb_class order by class_name"), (QStringList{"茶叶", "食品"}));
    EXPECT_EQ(node(QStringLiteral("空类")), nullptr);
    EXPECT_EQ(rows("select item_no from tb_item"), QStringList{"P01"});
}

TEST_F(ProductsTest, ABrokenClassTreeShowsWhatCanBePlacedAndAClassMovesByDragAndDrop)
{
    // Two classes that are each other's parents, one under itself, one whose parent is missing.
    for (const char* row : {"('甲', '乙')", "('乙', '甲')", "('丙', '丙')", "('丁', '无')", "('食品', NULL)",
                            "('茶叶', '食品')", "('日用品', '')", "('饮料', NULL)"})
        exec(QStringLiteral("insert into tb_class values ") + QString::fromUtf8(row));
    // 饮料 holds a product, which makes it an invalid drop target.
    exec("insert into tb_item values ('P09', '可乐', 'KL', '', '瓶', 0, 30000, '饮料', '1')");
    open();
    // Only classes whose parent chain reaches a top-level class are placed: 甲/乙 form a cycle, 丙 is
    // its own parent and 丁's parent does not exist, so none of them appears. Both NULL and ''
    // count as top level.
    QStringList lines = treeLines();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"商品类别", "商品类别/日用品", "商品类别/食品", "商品类别/饮料", "食品/茶叶"}));

    // Onto its own top class, onto the root, onto a class with products: nothing, and no question.
    for (const char* target : {"食品", "商品类别", "饮料"}) {
        // Each drop is refused silently: no answer is queued, and 茶叶 keeps its parent.
        window_->TreeView1DragDrop(node(QStringLiteral("茶叶")), node(QString::fromUtf8(target)));
        EXPECT_EQ(rows("select class_parent from tb_class where class_name = '茶叶'"), QStringList{"食品"}) << target;
    }
    // Answering no to the move question leaves the parent unchanged.
    t_.prompt.answers.push_back({QStringLiteral("确实要调整商品吗？"), false});
    window_->TreeView1DragDrop(node(QStringLiteral("茶叶")), node(QStringLiteral("日用品")));
    EXPECT_EQ(rows("select class_parent from tb_class where class_name = '茶叶'"), QStringList{"食品"});
    t_.prompt.answers.push_back({QStringLiteral("确实要调整商品吗？"), true});
    // Answering yes stores the new parent, moves the tree node, and makes the target the current
    // item.
    window_->TreeView1DragDrop(node(QStringLiteral("茶叶")), node(QStringLiteral("日用品")));
    EXPECT_EQ(rows("select class_parent from tb_class where class_name = '茶叶'"), QStringList{"日用品"});
    EXPECT_EQ(node(QStringLiteral("茶叶"))->parent()->text(0), QStringLiteral("日用品"));
    EXPECT_EQ(tree()->currentItem()->text(0), QStringLiteral("日用品"));
}

// A code that already exists is overwritten only when the prompt is answered yes; the edit dialog
// also steps between the listed products and follows the stored prices and tax items.
TEST_F(ProductsTest, AnExistingCodeIsOverwrittenOnlyOnYesAndEditingWalksTheList)
{
    exec("insert into tb_class (class_name) values ('茶叶')");
    exec("insert into tb_item values ('P01', '红茶', 'HC', '', '盒', 0, 80000, '茶叶', '1')");
    exec("insert into tb_item values ('P02', '绿茶', 'LC', '', '盒', 0, 125000, '茶叶', '2')");
    open();
    select(QStringLiteral("茶叶"));
    const QString overwrite = QStringLiteral("该商品编码已经存在，要覆盖吗？");
    // The prompt is answered no, so P01 keeps its name and price.
    addProduct(QStringLiteral("P01"), QStringLiteral("白茶"), QStringLiteral("9"), {QStringLiteral("no")});
    EXPECT_EQ(t_.prompt.messages.takeLast(), overwrite);
    EXPECT_EQ(rows("select item_name, out_price from tb_item where item_no = 'P01'"), QStringList{"红茶|80000"});

    // Opened on the second row: the code is read-only, "下一记录" is off at the last product.
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    // Row 1 is P02. Its stored 125000 shows as 12.50 and tax item 2 shows as 服务业; ToolButton2
    // moves to the next record and ToolButton1 to the previous one.
    t_.dialogs.expect(QStringLiteral("frm_InputShopInfo"), [&](QDialog& dialog) {
        WindowDriver d(dialog);
        EXPECT_EQ(d.text(QStringLiteral("Edit1")), QStringLiteral("P02"));
        EXPECT_TRUE(d.find<QLineEdit>(QStringLiteral("Edit1"))->isReadOnly());
        EXPECT_EQ(d.text(QStringLiteral("Edit7")), QStringLiteral("12.50"));
        EXPECT_EQ(d.text(QStringLiteral("Label_taxname")), QStringLiteral("服务业"));
        EXPECT_FALSE(dialog.findChild<QAction*>(QStringLiteral("ToolButton2"))->isEnabled());
        // Stepping back loads P01 and disables the previous-record button at the first row.
        d.press(QStringLiteral("ToolButton1"));
        EXPECT_EQ(d.text(QStringLiteral("Edit1")), QStringLiteral("P01"));
        EXPECT_EQ(d.text(QStringLiteral("ComboBox1")), QStringLiteral("1"));
        EXPECT_FALSE(dialog.findChild<QAction*>(QStringLiteral("ToolButton1"))->isEnabled());
        // The new 8.5 is stored as 85000. Saving over the existing code asks again, and the queued
        // yes allows it.
        d.clear(QStringLiteral("Edit7"));
        d.type(QStringLiteral("Edit7"), QStringLiteral("8.5"));
        t_.prompt.answers.push_back({overwrite, true});
        d.press(QStringLiteral("ToolButton3"));
    });
    // Double-clicking the row opens the dialog on that product.
    ui().doubleClickRow(QStringLiteral("DBGrid1"), 1);
    EXPECT_EQ(rows("select item_name, out_price, tax_no from tb_item where item_no = 'P01'"),
              QStringList{"红茶|85000|1"});

    // Deletes the selected row 1, P02, after a confirmed question; the status bar count drops to
    // 1.
    t_.prompt.answers.push_back({QStringLiteral("确认要删除商品信息吗？删除的数据的数据不能恢复！"), true});
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    ui().press(QStringLiteral("ToolButton6"));
    EXPECT_EQ(rows("select item_no from tb_item"), QStringList{"P01"});
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1")), QStringLiteral("记录数：1"));
}

// Walks the edit dialog through each missing field, each length limit and text containing quotes,
// percent signs and comment markers. The values must be stored exactly as typed, and the search
// and class names must take them literally.
TEST_F(ProductsTest, MissingFieldsAreNamedAndBadInputIsStoredAsTypedOrRefused)
{
    exec("insert into tb_class (class_name) values ('杂货')");
    open();
    select(QStringLiteral("杂货"));
    // 12 ASCII bytes plus 茶 at two bytes make 14, so 一二三 fills the 20-byte name limit and 四 is
    // refused.
    const QString name = QStringLiteral("x'); drop--%茶");
    t_.dialogs.expect(QStringLiteral("frm_InputShopInfo"), [&](QDialog& dialog) {
        WindowDriver d(dialog);
        activate(dialog);
        // Saving with no fields filled names the code first, then the name once a code is typed.
        d.press(QStringLiteral("ToolButton3"));
        // The code keeps its quote and percent sign, and is stored upper case as X'1%.
        d.type(QStringLiteral("Edit1"), QStringLiteral("x'1%"));
        d.press(QStringLiteral("ToolButton3"));
        // Over-long text is refused key by key: 20 bytes of name or spec, 6 of unit, 9 characters of price with
        // two decimals at most, 16 bytes of code.
        d.type(QStringLiteral("Edit2"), name + QStringLiteral("一二三四"));
        // Ten characters at two bytes each fill 20 bytes, so the eleventh key is refused.
        d.type(QStringLiteral("Edit4"), QStringLiteral("一二三四五六七八九十十一"));
        d.type(QStringLiteral("Edit5"), QStringLiteral("公斤公斤"));
        // "1234567.8" is nine characters, so the keys for 91 are refused; the price box below
        // keeps two decimals, so 1.234 becomes 1.23.
        d.type(QStringLiteral("Edit6"), QStringLiteral("1234567.891"));
        d.type(QStringLiteral("Edit7"), QStringLiteral("1.234"));
        EXPECT_EQ(d.text(QStringLiteral("Edit2")), name + QStringLiteral("一二三"));
        // The short code is derived while the name is typed: the ASCII part upper case, then C, Y,
        // E and S from 茶一二三.
        EXPECT_EQ(d.text(QStringLiteral("Edit3")), QStringLiteral("X'); DROP--%CYES"));
        EXPECT_EQ(d.text(QStringLiteral("Edit4")), QStringLiteral("一二三四五六七八九十"));
        EXPECT_EQ(d.text(QStringLiteral("Edit5")), QStringLiteral("公斤公"));
        EXPECT_EQ(d.text(QStringLiteral("Edit6")), QStringLiteral("1234567.8"));
        EXPECT_EQ(d.text(QStringLiteral("Edit7")), QStringLiteral("1.23"));
        d.press(QStringLiteral("ToolButton3"));
        // The focus went back to the tax item box, which offers the first item; typed keys choose nothing.
        EXPECT_EQ(d.text(QStringLiteral("ComboBox1")), QStringLiteral("1"));
        // The tax item box keeps item 1, and its label shows that item's name.
        d.key(QStringLiteral("ComboBox1"), Qt::Key_2);
        EXPECT_EQ(d.text(QStringLiteral("ComboBox1")), QStringLiteral("1"));
        EXPECT_EQ(d.text(QStringLiteral("Label_taxname")), QStringLiteral("商品销售"));
        // After ToolButton5 the fields are empty and the code is editable again; the row filled in
        // before it is the one checked below.
        d.press(QStringLiteral("ToolButton5"));
        EXPECT_EQ(d.text(QStringLiteral("Edit1")), QString());
        EXPECT_EQ(d.text(QStringLiteral("Edit2")), QString());
        EXPECT_FALSE(d.find<QLineEdit>(QStringLiteral("Edit1"))->isReadOnly());
        // Sixteen one-byte characters is the code limit, so QRS are refused.
        d.type(QStringLiteral("Edit1"), QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
        EXPECT_EQ(d.text(QStringLiteral("Edit1")), QStringLiteral("ABCDEFGHIJKLMNOP"));
        // Leaving the emptied dialog with ToolButton4 asks whether to discard, answered yes.
        t_.prompt.answers.push_back({QStringLiteral("资料不保存吗？"), true});
        d.press(QStringLiteral("ToolButton4"));
    });
    ui().press(QStringLiteral("ToolButton5"));
    // The prompts come in the order they were raised inside the dialog.
    EXPECT_EQ(t_.prompt.messages,
              (QStringList{"商品编码不能为空！", "商品名称不能为空！", "税种税目不能为空", "资料不保存吗？"}));
    // The prices are stored times 10000: 1234567.8 becomes 12345678000 and 1.23 becomes 12300.
    const QString stored = QStringLiteral("X'1%|") + name +
                           QStringLiteral("一二三|X'); DROP--%CYES|一二三四五六七八九十|"
                                          "公斤公|12345678000|12300|杂货|1");
    EXPECT_EQ(rows("select * from tb_item"), QStringList{stored});
    EXPECT_EQ(rows("select class_name from tb_class"), QStringList{"杂货"});
    EXPECT_EQ(listed(), QStringList{name + QStringLiteral("一二三")});

    // The search compares whole texts, quotes and "%" included.
    ui().press(QStringLiteral("ToolButton4"));
    // This text is only the front of the short code, and the search finds nothing, so it needs the
    // whole text.
    ui().type(QStringLiteral("edt_findcode"), QStringLiteral("X'); DROP--%"));
    ui().press(QStringLiteral("btn_find"));
    EXPECT_EQ(listed(), QStringList());
    ui().type(QStringLiteral("edt_findcode"), QStringLiteral("CYES")); // the whole short code now
    ui().press(QStringLiteral("btn_find"));
    EXPECT_EQ(listed(), QStringList{name + QStringLiteral("一二三")});
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1")), QStringLiteral("记录数：1"));

    // A class name with quotes is a class name.
    addClass({}, QStringLiteral("a'b\"); --"));
    // The class is stored with its quotes and comment marker intact.
    EXPECT_EQ(rows("select class_name from tb_class order by class_name"), (QStringList{"a'b\"); --", "杂货"}));
}

// The selling price becomes an invoice's unit price: one beyond what the device carries is refused when saved.
TEST_F(ProductsTest, ASellingPriceBeyondTheDeviceIsRefusedWithAMessage)
{
    // A selling price above the device's maximum is refused with a message, and nothing is stored.
    exec("insert into tb_class (class_name) values ('杂货')");
    open();
    select(QStringLiteral("杂货"));
    // 42949673 is above the 42949672.95 limit.
    addProduct(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("42949673"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"参考出货价超出税控器的范围(最大42949672.95元)"});
    EXPECT_EQ(rows("select count(*) from tb_item"), QStringList{"0"});
    // Clears the recorded prompts so the next check starts empty.
    t_.prompt.clear();
    // The box takes nine characters: the largest whole price it can hold within the range.
    addProduct(QStringLiteral("P2"), QStringLiteral("茶"), QStringLiteral("42949672"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    // 42949672 passes and is stored times 10000.
    EXPECT_EQ(rows("select item_no, out_price from tb_item"), QStringList{"P2|429496720000"});
}

// Runs the issuing form's short-code query, then hands its rows to the picker and checks that
// click, Enter and Esc choose the right product or none.
TEST_F(ProductsTest, TheIssuingFormFindsAProductByItsShortCodeInThePicker)
{
    exec("insert into tb_item values ('P01', '绿茶叶', 'LCY', '', '斤', 0, 125000, '茶叶', '1')");
    exec("insert into tb_item values ('P02', '红茶', 'HC', '', '盒', 0, 80000, '茶叶', '1')");
    exec("insert into tb_item values ('P03', '咖啡', 'KF', '', '盒', 0, 80000, '饮料', '1')");
    // The issuing form's lookup: the typed text anywhere in the short code, its codes and names to the picker.
    QVariantList found;
    // The pattern %C% matches LCY and HC but not KF, so P01 and P02 are found in code order.
    QSqlQuery q(t_.data.database());
    ASSERT_TRUE(
        q.prepare(QStringLiteral("select item_no, item_name from tb_item where shortcode like ? order by item_no")));
    // Bound as a parameter, so the pattern is matched by LIKE without being spliced into the SQL.
    q.addBindValue(QStringLiteral("%C%"));
    ASSERT_TRUE(q.exec());
    while (q.next())
        found << QStringList{q.value(0).toString(), q.value(1).toString()};
    // Each found row is a two-item list of code and name, the shape the picker takes as "rows".
    ASSERT_EQ(found.size(), 2);

    const struct {
        const char* how;
        std::function<void(WindowDriver&)> choose;
        const char* chosen;
    } cases[] = {
        {"click", [](WindowDriver& d) { d.selectRow(QStringLiteral("DBGrid1"), 1); }, "P02"},
        {"Enter", [](WindowDriver& d) { d.key(QStringLiteral("DBGrid1"), Qt::Key_Return); }, "P01"},
        {"Esc", [](WindowDriver& d) { d.key(QStringLiteral("DBGrid1"), Qt::Key_Escape); }, nullptr},
    };
    for (const auto& c : cases) {
        Tfrm_findshop_bycode picker(t_.services, t_.session);
        // A new picker is built for each case, so one case's choice cannot leak into the next.
        picker.setArguments({{QStringLiteral("rows"), found}});
        picker.show();
        activate(picker);
        WindowDriver d(picker);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("根据商品简码查找商品信息"));
        auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("商品编码"));
        EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("商品名称"));
        // The grid has focus when the picker opens, so Enter and Esc act on it straight away.
        EXPECT_EQ(picker.focusWidget(), grid);
        // Enter picks the current row, which starts at row 0 (P01); Esc leaves no "chosen" entry.
        c.choose(d);
        const QVariantMap results = picker.results();
        // Accepted is checked only when a product was chosen.
        if (c.chosen) {
            EXPECT_EQ(results.value(QStringLiteral("chosen")).toString(), QString::fromUtf8(c.chosen)) << c.how;
            EXPECT_EQ(picker.result(), QDialog::Accepted) << c.how;
        } else {
            EXPECT_FALSE(results.contains(QStringLiteral("chosen"))) << c.how;
        }
    }
}

// The goods list hands the chosen product back as invoice line values.
TEST_F(ProductsTest, TheProductListHandsTheChosenProductToTheGoodsList)
{
    // The name's trailing space is dropped in the result, and tax item 2 gives the rate 0.0500.
    exec("insert into tb_item values ('P02', '红茶 ', 'HC', '特级', '盒', 0, 80000, '茶叶', '2')");
    // P01 is listed first, with its code in column 2, so row 1 is P02.
    exec("insert into tb_item values ('P01', '绿茶叶', 'LCY', '', '斤', 0, 125050, '茶叶', '9')");
    TForm14 list(t_.services, t_.session);
    list.show();
    WindowDriver d(list);
    EXPECT_EQ(list.windowTitle(), QStringLiteral("货物信息列表"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid1"), 0, 2), QStringLiteral("P01"));
    d.doubleClickRow(QStringLiteral("DBGrid1"), 1);
    EXPECT_EQ(list.result(), QDialog::Accepted);
    // 80000 shows as 8.00, the quantity starts at 1, and amount and tax start at 0.
    const QVariantMap expected{{"name", "红茶"},  {"spec", "特级"},      {"unit", "盒"},
                               {"quantity", "1"}, {"price", "8.00"},     {"amount", "0"},
                               {"tax", "0"},      {"taxrate", "0.0500"}, {"code", "P02"}};
    EXPECT_EQ(list.results(), expected);
    d.doubleClickRow(QStringLiteral("DBGrid1"), 0); // a tax item the table does not hold: rate 0
    EXPECT_EQ(list.results().value(QStringLiteral("taxrate")).toString(), QStringLiteral("0"));
    // 125050 keeps its third decimal as 12.505 instead of being cut to two places.
    EXPECT_EQ(list.results().value(QStringLiteral("price")).toString(), QStringLiteral("12.505"));
}

// Set TALVANE_SHOW_SECONDS to keep the window on screen that long, for a screenshot under a real display.
TEST_F(ProductsTest, TheCatalogueShowsItsTreeAndEveryColumnUncut)
{
    // Nested classes and products with long text check that nothing is cut off when the catalogue
    // shows its tree and grid.
    for (const char* row :
         {"('食品', NULL)", "('茶叶', '食品')", "('饮料', '食品')", "('日用品', NULL)", "('纸品', '日用品')"})
        exec(QStringLiteral("insert into tb_class values ") + QString::fromUtf8(row));
    exec("insert into tb_item values ('P01', '特级西湖龙井绿茶', 'TJXHLJLC', '250克罐装', '罐', 1000000, 1288000, "
         "'茶叶', '1')");
    exec("insert into tb_item values ('P02', '红茶', 'HC', '100克', '盒', 500000, 80000, '茶叶', '1')");
    exec("insert into tb_item values ('P03', '矿泉水', 'KQS', '550ml', '瓶', 8000, 15000, '饮料', '1')");
    exec("insert into tb_item values ('P04', '抽纸', 'CZ', '3层100抽', '包', 20000, 35000, '纸品', '2')");
    open();
    activate(*window_);
    // The root starts expanded, and at the root all four products are listed.
    EXPECT_TRUE(node(QStringLiteral("商品类别"))->isExpanded());
    EXPECT_EQ(listed().size(), 4);
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1")), QStringLiteral("记录数：4"));
    auto* grid = ui().find<QTableView>(QStringLiteral("DBGrid1"));
    // Each of the seven columns is at least as wide as both its header and its widest cell.
    for (int column = 0; column < 7; ++column) {
        EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column)) << column;
        EXPECT_GE(grid->columnWidth(column), static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column))
            << column;
    }
    // The tree's viewport is at least as wide as its longest visible name.
    EXPECT_GE(tree()->viewport()->width(), static_cast<QAbstractItemView*>(tree())->sizeHintForColumn(0));
    // Only when the variable is set does the window stay up, with a row selected and 纸品 scrolled
    // into view.
    if (const int seconds = qEnvironmentVariableIntValue("TALVANE_SHOW_SECONDS"); seconds > 0) {
        ui().selectRow(QStringLiteral("DBGrid1"), 1);
        tree()->scrollToItem(node(QStringLiteral("纸品")));
        QTest::qWait(seconds * 1000);
    }
}

// pdftotext may answer CJK compatibility radicals (⾦ for 金): compare in NFKC.
QString pdfText(const QString& pdf)
{
    // Runs pdftotext with UTF-8 output to standard output ("-") and waits up to 30 seconds.
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // On a failure the test is marked failed and an empty text is returned, so every contains
    // check after it fails too.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    // NFKC turns compatibility radicals back into the ordinary characters that the expected
    // strings use.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// Printing the list writes one PDF into the print folder from the config file, holding only the
// products of the selected class, with their text as typed.
TEST_F(ProductsTest, ThePrintedListHoldsTheListedProductsAsTyped)
{
    // Font substitutions make CJK text come out in the PDF, so pdftotext can read it back.
    installFontSubstitutions();
    const QString folder = QDir(dir_.path()).filePath(QStringLiteral("打印输出"));
    // The folder is written before the window opens, so printing uses it.
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    exec("insert into tb_class (class_name) values ('茶叶')");
    exec("insert into tb_class (class_name) values ('饮料')");
    // Ampersand, angle brackets and double quotes check that the text is printed as typed, not
    // escaped.
    exec("insert into tb_item values ('CHA001', 'A&B <茶>', 'ABC', '\"特级\"', '盒', 0, 125050, '茶叶', '1')");
    exec("insert into tb_item values ('P03', '咖啡', 'KF', '', '罐', 0, 80000, '饮料', '1')");
    open();
    select(QStringLiteral("茶叶"));
    // ToolButton7 prints the listed products of the selected class; no prompt may appear.
    ui().press(QStringLiteral("ToolButton7"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u' ').toStdString();
    // Exactly one file in the folder means the print wrote a single output.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString text = pdfText(QDir(folder).filePath(files.first()));
    // Each expected text is also normalised to NFKC, so it is compared in the same form as the
    // extracted text.
    for (const char* e : {"商品信息列表", "商品分类：茶叶", "制表人：管理员", "A&B <茶>", "\"特级\"", "12.505", "茶叶"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(e).normalized(QString::NormalizationForm_KC)))
            << e << "\n"
            << text.toStdString();
    // 咖啡 belongs to 饮料, which is not selected, so it must not be printed.
    EXPECT_FALSE(text.contains(QStringLiteral("咖啡"))) << text.toStdString();
}

} // namespace

// The chosen code must be the row the user sees after filtering or sorting, not the row at the
// same position in the unsorted list.
TEST_F(ProductsTest, ThePickerHandsBackTheRowShownWhenNarrowedOrSorted)
{
    // The codes sort differently as text than as numbers, which the sort case relies on.
    const QVariantList found = {QStringList{"P10", "鑫源茶叶"}, QStringList{"P9", "绿茶"},
                                QStringList{"P100", "茗香茶叶"}, QStringList{"P2", "咖啡"}};
    // Each case gives a way of choosing, then the code that must come back, or nullptr when
    // nothing is chosen.
    const struct {
        const char* how;
        std::function<void(WindowDriver&)> choose;
        const char* chosen;
    } cases[] = {
        {"filter, then Enter in the filter box",
         [](WindowDriver& d) {
             // Only 茗香茶叶 matches, so Enter in the filter box hands back P100.
             d.type(QStringLiteral("DBGrid1_filter"), QStringLiteral("茗香"));
             d.key(QStringLiteral("DBGrid1_filter"), Qt::Key_Return);
         },
         "P100"},
        {"sort by code, then a click on the last row",
         [](WindowDriver& d) {
             // Sorted ascending as text the codes run P10, P100, P2, P9, so row 3 is P9, while the
             // unsorted row 3 would be P2.
             d.clickHeader(QStringLiteral("DBGrid1"), 0);
             auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
             // The click lands on the centre of row 3's name cell, which stands for the whole row.
             const QRect last = grid->visualRect(grid->model()->index(3, 1));
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
         },
         "P9"},
        {"a filter that hides every row, then Enter",
         [](WindowDriver& d) {
             // No name contains 可乐, so Enter finds no row and nothing is chosen.
             d.type(QStringLiteral("DBGrid1_filter"), QStringLiteral("可乐"));
             d.key(QStringLiteral("DBGrid1_filter"), Qt::Key_Return);
         },
         nullptr},
    };
    // As in the other picker test, a new picker is built for each case so no state carries over
    // between them.
    for (const auto& c : cases) {
        Tfrm_findshop_bycode picker(t_.services, t_.session);
        picker.setArguments({{QStringLiteral("rows"), found}});
        picker.show();
        activate(picker);
        WindowDriver d(picker);
        c.choose(d);
        const QVariantMap results = picker.results();
        if (c.chosen)
            EXPECT_EQ(results.value(QStringLiteral("chosen")).toString(), QString::fromUtf8(c.chosen)) << c.how;
        else
            EXPECT_FALSE(results.contains(QStringLiteral("chosen"))) << c.how;
    }
}
