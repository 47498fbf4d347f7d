// SPDX-License-Identifier: MIT
// A counter's first day through the real windows, driven by object name, against devsim through the real library:
// a fresh device initialised and its tax items loaded, the taxpayer saved, a roll entered, a normal invoice of two
// lines typed with key events alone, a return of it, the next blank invoice voided and a training invoice. Then
// the database's rows and the device's own records must tell the same story. The day runs on SQLite, and on
// PostgreSQL under the counters' role, which may change rows but not the schema.
#include "app/window_catalog.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/device_init_form.h"
#include "issuing/issuing_form.h"
#include "issuing/return_form.h"
#include "issuing/tax_items_form.h"
#include "issuing/taxpayer_form.h"
#include "issuing/void_form.h"
#include "layout/fonts.h"
#include "reporting/invoice_stock_form.h"
#include "support/issuing_setup.h"
#include "support/pdf_text.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

const QString kCode = QStringLiteral("11000613200000000001");

// Opens the windows the program's catalogue names, as the main window does: MDI windows shown and kept, dialogs
// run through the scripted dialog runner with their arguments.
class CatalogueOpener final : public WindowOpener {
  public:
    CatalogueOpener(AppServices& services, Session& session, ScriptedDialogs& dialogs)
        : services_(services), session_(session), dialogs_(dialogs)
    {
        registerWindows(registry_);
    }
    QWidget* open(const QString& name) override
    {
        opened << name;
        QWidget* window = registry_.create(name, services_, session_, nullptr);
        if (!window)
            return nullptr;
        windows_.emplace_back(window);
        window->show();
        return window;
    }
    using WindowOpener::runModal;
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap*) override
    {
        opened << name;
        std::unique_ptr<QWidget> window(registry_.create(name, services_, session_, nullptr));
        auto* dialog = qobject_cast<QDialog*>(window.get());
        if (!dialog)
            return -1;
        if (auto* taker = dynamic_cast<TakesArguments*>(dialog))
            taker->setArguments(arguments);
        return dialogs_.run(*dialog);
    }
    // The last window opened by that name, or null.
    QWidget* window(const QString& name) const
    {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
            if ((*it)->objectName() == name)
                return it->get();
        }
        return nullptr;
    }
    QStringList opened;

  private:
    AppServices& services_;
    Session& session_;
    ScriptedDialogs& dialogs_;
    WindowRegistry registry_;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

// Keys only: the text typed into whatever field has the focus, which must be the one named, then Enter.
void enterInto(QWidget& window, const WindowDriver& ui, const QString& expected, const QString& text)
{
    QWidget* focused = window.focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->objectName(), expected);
    if (!text.isEmpty())
        ui.type(expected, text);
    ui.key(Qt::Key_Return);
}

// One item line typed with keys, starting in its name field. The tax cell opens its list on the first entry:
// the down arrow moves to the next one, and Enter takes the entry shown and returns to the cell.
void typeLineWithKeys(QWidget& window, const WindowDriver& ui, int line, const QString& name, const QString& quantity,
                      const QString& unit, const QString& price, bool secondTaxItem)
{
    const QString n = QString::number(line);
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_name") + n, name));
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_num") + n, quantity));
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_unit") + n, unit));
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_price") + n, price));
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_amount") + n, QString()));
    ASSERT_EQ(window.focusWidget()->objectName(), QStringLiteral("com_tax"));
    if (secondTaxItem)
        ui.key(Qt::Key_Down);
    ui.key(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(enterInto(window, ui, QStringLiteral("edt_tax") + n, QString()));
}

enum class Database { SQLite, PostgresCounterRole };

// The counters' role on the PostgreSQL test database, given the rights that db/roles/counter-grants.sql gives it:
// run as the test server's user, which created the tables and so stands for the schema owner.
void grantCounterRole(const taldb::ConnectionSpec& owner)
{
    const QString name = QStringLiteral("grants");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        taldb::applyPostgresSpec(db, owner);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select 1 from pg_roles where rolname = 'talvane_counter'")) || !q.next()) {
            ASSERT_TRUE(q.exec(QStringLiteral("create role talvane_counter login")))
                << q.lastError().text().toStdString();
        }
        QFile grants(QStringLiteral(COUNTER_GRANTS_SQL));
        ASSERT_TRUE(grants.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(grants.readAll()).split(u'\n')) {
            if (line.trimmed().isEmpty() || line.startsWith(QStringLiteral("--")))
                continue;
            ASSERT_TRUE(q.exec(line)) << line.toStdString() << ": " << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

class CounterDay : public ::testing::TestWithParam<Database> {
  protected:
    void SetUp() override
    {
        invlayout::installFontSubstitutions();
        ASSERT_TRUE(devsim_.started());
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_NO_FATAL_FAILURE(openDatabase());
        if (IsSkipped())
            return;
        ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                               issuingPrintFolder(dir_.path())));
        ASSERT_TRUE(invlayout::setDefaultLayout(t_.data.database(), invlayout::standardRetailLayout()).ok());
        // What the main window does on start: the device online and told the operator.
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t_.session.setWindowOpener(&opener_);
    }
    void TearDown() override { t_.session.setWindowOpener(nullptr); }

    void openDatabase()
    {
        if (GetParam() == Database::SQLite) {
            ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
            return;
        }
        QString ownerString;
        ASSERT_NO_FATAL_FAILURE(makeFreshDatabase(taldb::Engine::PostgreSQL, dir_, ownerString));
        if (IsSkipped())
            return;
        auto spec = taldb::parseConnectionString(ownerString);
        ASSERT_TRUE(spec);
        ASSERT_NO_FATAL_FAILURE(grantCounterRole(*spec));
        spec->user = QStringLiteral("talvane_counter");
        ASSERT_EQ(t_.data.open(taldb::buildConnectionString(*spec)), std::nullopt);
    }

    QStringList rows(const QString& statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }
    QString messages() const { return t_.prompt.messages.join(u'|'); }

    // The device's invoices as devsim keeps them: number|code|kind|tax-control code|item count.
    QStringList deviceInvoices() const
    {
        QFile stateFile(QString::fromStdString(simDir_.path() + "/state.json"));
        EXPECT_TRUE(stateFile.open(QIODevice::ReadOnly));
        const QJsonArray invoices = QJsonDocument::fromJson(stateFile.readAll()).object().value("invoices").toArray();
        QStringList out;
        for (const QJsonValue& v : invoices) {
            const QJsonObject inv = v.toObject();
            const QString water =
                inv.value("kind").toInt() == 3
                    ? QString()
                    : QStringLiteral("%1%2")
                          .arg(static_cast<qulonglong>(inv.value("waterHigh").toDouble()), 10, 10, QChar('0'))
                          .arg(static_cast<qulonglong>(inv.value("waterLow").toDouble()), 10, 10, QChar('0'));
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(inv.value("no").toInt(), 8, 10, QChar('0'))
                       .arg(inv.value("code").toString())
                       .arg(inv.value("kind").toInt())
                       .arg(water)
                       .arg(inv.value("items").toArray().size());
        }
        out.sort();
        return out;
    }

    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    VarnoxDevice device_;
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    CatalogueOpener opener_{services_, t_.session, t_.dialogs};
};

TEST_P(CounterDay, SetUpIssueReturnVoidAndTrainThroughTheWindows)
{
    // The machine number the main window reads from the device on connecting: the counter's rows are kept under it.
    const MachineInfoResult machine = device_.readMachineInfo();
    ASSERT_FALSE(machine.failed());
    t_.session.setMachineNo(machine.info.machineNo.mid(4, 12));
    // 初始化: confirmed, no list printed; it hands over to the tax item window.
    {
        Tfrm_init init(services_, t_.session);
        init.show();
        WindowDriver ui(init);
        t_.prompt.answers.emplace_back(true);
        t_.prompt.answers.emplace_back(false);
        ui.press(QStringLiteral("btninit"));
        ASSERT_TRUE(t_.prompt.messages.contains(QStringLiteral("初始化税控器成功!"))) << messages().toStdString();
        ASSERT_FALSE(device_.readDeviceState().is(DeviceState::SelfCheck));
    }
    {
        ASSERT_EQ(opener_.opened, QStringList{"frmkinditem"});
        QWidget* items = opener_.window(QStringLiteral("frmkinditem"));
        ASSERT_NE(items, nullptr);
        t_.prompt.clear();
        WindowDriver ui(*items);
        ui.press(QStringLiteral("btnread"));
        ui.press(QStringLiteral("btnsave"));
        EXPECT_EQ(t_.prompt.messages, QStringList{"税目信息插入成功"});
        EXPECT_EQ(rows(QStringLiteral("select machineno, count(*) from tb_slxx group by machineno")),
                  QStringList{"000000000017|3"});
    }
    // The taxpayer from the user card.
    {
        Tfrmuserinfo taxpayer(services_, t_.session);
        taxpayer.show();
        WindowDriver ui(taxpayer);
        t_.prompt.clear();
        ui.press(QStringLiteral("btnupload"));
        ui.type(QStringLiteral("edtmanagername"), QStringLiteral("测试区税务局"));
        ui.press(QStringLiteral("btnsave"));
        EXPECT_EQ(t_.prompt.messages, QStringList{"纳税人基本信息保存成功"});
        t_.session.setMachineNo(ui.text(QStringLiteral("edtmachineno")));
        EXPECT_EQ(t_.session.machineNo(), QStringLiteral("000000000017"));
    }
    const QStringList taxpayer = rows(QStringLiteral("select taxreg, corpname from tb_identinfo"));
    ASSERT_EQ(taxpayer.size(), 1);
    const QString corpName = taxpayer[0].section(u'|', 1);
    // A roll: the card's invoices distributed into the device, the first roll entered.
    {
        Tfrm_inputInv stock(services_, t_.session);
        stock.show();
        WindowDriver ui(stock);
        ui.press(QStringLiteral("ToolButton1"));
        ui.selectRow(QStringLiteral("sg_1"), 0);
        t_.prompt.clear();
        ui.press(QStringLiteral("t_input"));
        EXPECT_TRUE(t_.prompt.messages.isEmpty()) << messages().toStdString();
        ASSERT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000001"));
    }

    // 开正常票: two lines, with keys alone; F12 issues.
    {
        Tfrm_openinv form(services_, t_.session);
        form.show();
        form.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&form, 1000));
        WindowDriver ui(form);
        t_.prompt.clear();
        EXPECT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000001"));
        EXPECT_EQ(ui.text(QStringLiteral("Edt_inunit")), corpName);
        ASSERT_NO_FATAL_FAILURE(enterInto(form, ui, QStringLiteral("Edt_outUnit"), QStringLiteral("乙公司")));
        ASSERT_NO_FATAL_FAILURE(typeLineWithKeys(form, ui, 1, QStringLiteral("苹果"), QStringLiteral("3"),
                                                 QStringLiteral("斤"), QStringLiteral("2.50"), false));
        ASSERT_NO_FATAL_FAILURE(typeLineWithKeys(form, ui, 2, QStringLiteral("茶叶"), QStringLiteral("0.5"),
                                                 QStringLiteral("斤"), QStringLiteral("120"), true));
        EXPECT_EQ(ui.text(QStringLiteral("edt_sum")), QStringLiteral("67.50"));
        EXPECT_EQ(ui.text(QStringLiteral("Edt_cap")), QStringLiteral("陆拾柒元伍角"));
        ui.key(Qt::Key_F12);
        EXPECT_EQ(t_.prompt.messages, QStringList{"开票成功"});
        EXPECT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000002"));
    }
    const QStringList first = rows(QStringLiteral("select opentime, watercode from tb_bill where invno='00000001'"));
    ASSERT_EQ(first.size(), 1);
    const QDate issueDay = QDate::fromString(first[0].left(10), Qt::ISODate);
    ASSERT_TRUE(issueDay.isValid()) << first[0].toStdString();

    // 退票: invoice 1 found by its day and returned with its lines; the issuing form opens as a dialog.
    {
        Tfrmbackinv returns(services_, t_.session);
        returns.findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))->setDate(issueDay);
        returns.show();
        WindowDriver ui(returns);
        ui.press(QStringLiteral("b_find"));
        ASSERT_EQ(ui.cell(QStringLiteral("DBGrid1"), 0, 0), QStringLiteral("00000001"));
        t_.prompt.clear();
        t_.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) {
            WindowDriver form(dialog);
            EXPECT_EQ(form.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000002"));
            EXPECT_EQ(form.text(QStringLiteral("edt_sum")), QStringLiteral("67.50"));
            form.press(QStringLiteral("btopeninv"));
        });
        ui.doubleClickRow(QStringLiteral("DBGrid1"), 0);
        EXPECT_EQ(t_.prompt.messages, QStringList{"开票成功"});
        EXPECT_EQ(t_.dialogs.shown, QStringList{"frm_openinv"});
    }

    // 废票: the next blank invoice.
    {
        Tfrmvalidinv voids(services_, t_.session);
        voids.show();
        WindowDriver ui(voids);
        EXPECT_EQ(ui.text(QStringLiteral("edtinvno")), QStringLiteral("00000003"));
        t_.prompt.clear();
        ui.press(QStringLiteral("ToolButton1"));
        EXPECT_EQ(t_.prompt.messages, QStringList{"废票成功!"});
        EXPECT_EQ(ui.text(QStringLiteral("edtinvno")), QStringLiteral("00000004"));
    }

    // A training invoice: the device is left out.
    const QStringList deviceBeforeTraining = deviceInvoices();
    {
        t_.session.setTraining(true);
        Tfrm_openinv form(services_, t_.session);
        form.show();
        form.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&form, 1000));
        WindowDriver ui(form);
        t_.prompt.clear();
        EXPECT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000001"));
        ASSERT_NO_FATAL_FAILURE(enterInto(form, ui, QStringLiteral("Edt_outUnit"), QStringLiteral("练习")));
        ASSERT_NO_FATAL_FAILURE(typeLineWithKeys(form, ui, 1, QStringLiteral("毛巾"), QStringLiteral("2"),
                                                 QStringLiteral("条"), QStringLiteral("4.25"), true));
        ui.key(Qt::Key_F12);
        EXPECT_EQ(t_.prompt.messages, (QStringList{"数据保存成功!", "开票成功"}));
        t_.session.setTraining(false);
    }
    EXPECT_EQ(deviceInvoices(), deviceBeforeTraining) << "a training invoice never reaches the device";

    // The database: invoice 1 reversed by return 2, void 3; the training invoice under its own code, in the training
    // tables, apart from the real ones.
    const QString stars(20, u'*');
    EXPECT_EQ(rows(QStringLiteral("select invno, invcode, netprice, status, ordinvno, guestname, itemcount, "
                                  "capprice from tb_bill order by invcode, invno")),
              (QStringList{"00000001|" + kCode + "|6750|4| |乙公司|2|陆拾柒元伍角",
                           "00000002|" + kCode + "|6750|2|00000001|00000001|2|陆拾柒元伍角",
                           "00000003|" + kCode + "|0|3| | |0|零"}));
    EXPECT_EQ(rows(QStringLiteral("select invno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname from "
                                  "tb_bill_item order by invcode, invno, shoptaxno")),
              (QStringList{"00000001|3|斤|250|750|1|苹果", "00000001|0.5|斤|12000|6000|2|茶叶",
                           "00000002|3|斤|250|750|1|苹果", "00000002|0.5|斤|12000|6000|2|茶叶"}));
    EXPECT_EQ(rows(QStringLiteral("select invno, shopnum, shopprice, shopamount from tb_bill_shop order by invcode, "
                                  "invno, shoptaxno")),
              (QStringList{"00000001|3000000|250|750", "00000001|500000|12000|6000", "00000002|-3000000|-250|-750",
                           "00000002|-500000|-12000|-6000"}));
    EXPECT_EQ(rows(QStringLiteral("select invno, invcode, netprice, status, guestname, itemcount, capprice, watercode "
                                  "from tb_billtrain")),
              QStringList{"00000001|00000000000000000001|850|1|练习|1|捌元伍角|" + stars});
    EXPECT_EQ(rows(QStringLiteral("select invno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname from "
                                  "tb_bill_itemtrain")),
              QStringList{"00000001|2|条|425|850|2|毛巾"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_billtemp")), QStringList{"0"});

    // The device: the same three invoices with the codes the database keeps, each one its own.
    const QStringList stored = rows(QStringLiteral("select invno, invcode, status, watercode, itemcount from tb_bill "
                                                   "where invcode='%1' order by invno")
                                        .arg(kCode));
    ASSERT_EQ(stored.size(), 3);
    QStringList expected;
    for (const QString& row : stored) {
        const QStringList c = row.split(u'|');
        const int kind = c[2].toInt() == 4 ? 1 : c[2].toInt();
        expected << QStringLiteral("%1|%2|%3|%4|%5").arg(c[0], c[1]).arg(kind).arg(kind == 3 ? QString() : c[3], c[4]);
        if (kind != 3) {
            EXPECT_EQ(devsim_.control("verify-code " + std::to_string(c[0].toInt()) + " " + c[3].toStdString())
                          .rfind("ok valid", 0),
                      0u)
                << row.toStdString();
        }
    }
    EXPECT_EQ(deviceInvoices(), expected);
    EXPECT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000004"));

    // Each invoice went to paper: the normal one and the training one (numbered 00000001 as well), the return with
    // its mark; a void prints nothing.
    const QString folder = issuingPrintFolder(dir_.path());
    const QStringList ones = printedFiles(folder, QStringLiteral("发票00000001"));
    const QStringList returned = printedFiles(folder, QStringLiteral("发票00000002"));
    ASSERT_EQ(ones.size(), 2);
    ASSERT_EQ(returned.size(), 1);
    EXPECT_TRUE(printedFiles(folder, QStringLiteral("发票00000003")).isEmpty());
    QString normalText;
    QString trainingText;
    for (const QString& file : ones)
        (pdfText(file).contains(QStringLiteral("不能报销")) ? trainingText : normalText) = pdfText(file);
    const QString water =
        rows(QStringLiteral("select watercode from tb_bill where invno='00000001' and invcode='%1'").arg(kCode))
            .value(0);
    for (const QString& expectedText :
         {QStringLiteral("乙公司"), QStringLiteral("67.50"), corpName, water.left(4) + u' ' + water.mid(4, 4)})
        EXPECT_TRUE(normalText.contains(expectedText.normalized(QString::NormalizationForm_KC)))
            << expectedText.toStdString() << "\n"
            << normalText.toStdString();
    EXPECT_TRUE(trainingText.contains(QStringLiteral("练习"))) << trainingText.toStdString();
    EXPECT_TRUE(pdfText(returned.first()).contains(QStringLiteral("(退)")));
}

// The counters' role changes rows only: the schema stays as its owner made it.
TEST_P(CounterDay, CounterRoleCannotChangeTheSchema)
{
    if (GetParam() != Database::PostgresCounterRole)
        GTEST_SKIP() << "SQLite has no roles";
    for (const char* statement : {"create table tb_probe (x integer)", "alter table tb_bill add column probe integer",
                                  "drop table tb_billtemp", "truncate tb_bill"}) {
        QSqlQuery q(t_.data.database());
        EXPECT_FALSE(q.exec(QString::fromLatin1(statement))) << statement;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, CounterDay, ::testing::Values(Database::SQLite, Database::PostgresCounterRole),
                         [](const ::testing::TestParamInfo<Database>& param) {
                             return param.param == Database::SQLite ? "SQLite" : "PostgresCounterRole";
                         });

} // namespace
