// SPDX-License-Identifier: MIT
// Start-up and "联机" against the real devsim program on a pseudo-terminal, through the real varnox facade:
// the port comes from "delcare.ini" and its [ports] section, the login is scripted, and the device is made to
// stop answering at chosen points of the start-up.
#include "app/main_form.h"
#include "app/startup.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/login_form.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/invoice_commit.h"
#include "issuing/invoice_record.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"
#include "support/fakes.h"
#include "support/issuing_setup.h"
#include "support/pdf_text.h"
#include "support/temp_database.h"
#include "ui/process_form.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSqlQuery>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// The demo device's machine number; the program keeps characters 5 to 16 of it.
const QString kMachineNumber = QStringLiteral("6200000000000017");
const QString kNotConnected = QStringLiteral("请先连接税控器");
const QString kCommFailed = QStringLiteral("与端口设备通讯失败");

// The real facade, with a step run right after the greeting has been answered: how a test makes the device
// stop answering between the greeting and the operator login of the start-up.
class InterruptibleDevice final : public DeviceFacade {
  public:
    std::function<void()> afterGreeting;

    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        DeviceExchange result = real_.exchange(command, args);
        if (command == QLatin1String("device_onlineCmd") && afterGreeting)
            std::exchange(afterGreeting, {})();
        return result;
    }
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bytes) override
    {
        return real_.readElement(family, key, bytes);
    }
    void setSettingsFile(QString declareIni) { real_.setSettingsFile(std::move(declareIni)); }

  private:
    VarnoxDevice real_;
};

ScriptedDialogs::Script loginAs(const QString& name, const QString& password)
{
    return [=](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("edtusername"))->setText(name);
        d.findChild<QLineEdit*>(QStringLiteral("edtpassword"))->setText(password);
        d.findChild<QAbstractButton*>(QStringLiteral("BitBtn1"))->click();
    };
}

class DeviceStartupTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_FALSE(simDir_.path().empty());
        data_.storeConnectionString(sqliteConnectionString(createSqliteDatabase(dir_)));
        startDevsim({"--fresh"});
        ASSERT_TRUE(devsim_->started());
        const IniFile ini(declareIniPath(dir_.path()));
        ini.write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1"));
        ini.write(QStringLiteral("ports"), QStringLiteral("com1"), QString::fromStdString(devsim_->linkPath()));
        // As the program does: the device hands the file's port map to the library at each connect.
        device_.setSettingsFile(declareIniPath(dir_.path()));
        dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("管理员"), QStringLiteral("secret")));
    }

    void startDevsim(const std::vector<std::string>& args)
    {
        devsim_.reset();
        devsim_ = std::make_unique<DevsimProcess>(DEVSIM_BINARY, simDir_.path(), args);
    }
    // Database, login, and the first connection queued by the main window's first show.
    bool start()
    {
        const bool started = startProgram(services_, session_, main_);
        QCoreApplication::processEvents();
        return started;
    }
    QString panel(int i) const { return main_.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text(); }
    std::string model() const { return devsim_->control("model"); }

    QTemporaryDir dir_;
    TempDir simDir_;
    std::unique_ptr<DevsimProcess> devsim_;
    ScriptedPrompt prompt_;
    ScriptedDialogs dialogs_;
    FakeControl control_;
    InterruptibleDevice device_;
    Tdata data_{dir_.path()};
    PrintService printing_{dir_.path(), prompt_, dialogs_};
    ReportEngine reports_{printing_, prompt_, dialogs_};
    AppServices services_{prompt_, dialogs_, control_, device_, data_, printing_, reports_};
    Session session_{prompt_};
    WindowRegistry registry_;
    TMainForm main_{services_, session_, registry_};
};

TEST_F(DeviceStartupTest, StartupReadsTheMachineNumberAndConnectAgainTellsTheDeviceTheOperator)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join('|').toStdString();
    EXPECT_EQ(session_.machineNo(), kMachineNumber.mid(4, 12));
    EXPECT_NE(model().find("operator=0"), std::string::npos) << model();
    EXPECT_EQ(panel(0), QStringLiteral("  用户编码：1　用户名称:管理员"));
    EXPECT_EQ(panel(1), QStringLiteral("  用户级别：管理员"));
    EXPECT_EQ(panel(2),
              QStringLiteral("  操作日期: ") + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));

    // The demo device is not initialised yet: the device-state guards see the self-check state.
    EXPECT_TRUE(main_.dispatch(QStringLiteral("N36")));
    EXPECT_FALSE(main_.dispatch(QStringLiteral("N30")));
    EXPECT_EQ(prompt_.messages, QStringList{"未初始化状态"});

    // "联机" after the device forgot its operator logs the operator in again.
    ASSERT_EQ(devsim_->control("logout").rfind("ok", 0), 0u);
    prompt_.messages.clear();
    EXPECT_TRUE(main_.dispatch(QStringLiteral("N37")));
    EXPECT_EQ(prompt_.messages, QStringList{"联机成功!"});
    EXPECT_NE(model().find("operator=0"), std::string::npos) << model();
    EXPECT_EQ(session_.machineNo(), kMachineNumber.mid(4, 12));
}

// How the device stops answering, and when.
struct Interruption {
    const char* name;
    const char* beforeStart;   // control command sent before the start-up, or null
    const char* afterGreeting; // control command sent once the greeting has been answered, or null
    bool quitAfterGreeting;    // devsim ends once the greeting has been answered
    bool quitBeforeStart;      // devsim ends before the start-up
    QString message;           // what the start-up tells the operator; empty: nothing
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class InterruptedStartupTest : public DeviceStartupTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedStartupTest, LeavesTheProgramUsableAndNotConnectedUntilConnectSucceeds)
{
    const Interruption& c = GetParam();
    if (c.beforeStart) {
        ASSERT_EQ(devsim_->control(c.beforeStart).rfind("ok", 0), 0u);
    }
    if (c.quitBeforeStart) {
        ASSERT_EQ(devsim_->quit(), 0);
    }
    if (c.afterGreeting)
        device_.afterGreeting = [&] { devsim_->control(c.afterGreeting); };
    if (c.quitAfterGreeting)
        device_.afterGreeting = [&] { devsim_->quit(); };
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(start());
    // At most one greeting timeout (7 s): after a failed greeting the line is fenced off, and the fence of a new
    // connection waits as long as the greeting does.
    EXPECT_LT(took.elapsed(), 9000);
    EXPECT_EQ(prompt_.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    EXPECT_FALSE(session_.connected());
    EXPECT_TRUE(main_.isVisible());

    prompt_.messages.clear();
    EXPECT_FALSE(main_.dispatch(QStringLiteral("ToolButton2")));
    EXPECT_FALSE(main_.dispatch(QStringLiteral("ToolButton3")));
    EXPECT_EQ(prompt_.messages, (QStringList{kNotConnected, kNotConnected}));

    // The device answers again (the same device when devsim ended): "联机" connects.
    if (c.quitBeforeStart || c.quitAfterGreeting) {
        startDevsim({});
    } else {
        ASSERT_EQ(devsim_->control("fault clear").rfind("ok", 0), 0u);
    }
    ASSERT_TRUE(devsim_->started());
    prompt_.messages.clear();
    main_.dispatch(QStringLiteral("N37"));
    EXPECT_EQ(prompt_.messages, QStringList{"联机成功!"});
    EXPECT_EQ(session_.machineNo(), kMachineNumber.mid(4, 12));
    EXPECT_TRUE(main_.dispatch(QStringLiteral("N36")));
}

INSTANTIATE_TEST_SUITE_P(
    Device, InterruptedStartupTest,
    ::testing::Values(
        Interruption{"GoneBeforeTheGreeting", nullptr, nullptr, false, true, QStringLiteral("打开端口失败")},
        Interruption{"BadChecksumInTheGreeting", "fault crc once", nullptr, false, false, kCommFailed},
        Interruption{"SplitGreeting", "fault gap once", nullptr, false, false, kCommFailed},
        // Past the greeting the start-up reads the machine number without a message; failing, it stays silent.
        Interruption{"BadChecksumsAfterTheGreeting", nullptr, "fault crc on", false, false, {}},
        Interruption{"GoneAfterTheGreeting", nullptr, nullptr, true, false, {}}),
    [](const ::testing::TestParamInfo<Interruption>& param) { return std::string(param.param.name); });

// The one slow case: a greeting that gets no answer at all waits out its 7 seconds. Meanwhile the windows keep
// working (the busy window shows) and a timer's device command is refused instead of re-entering the library.
TEST_F(DeviceStartupTest, SilentDeviceDuringConnectKeepsTheWindowsServedAndRefusesASecondCommand)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(session_.connected());
    ASSERT_EQ(devsim_->control("fault silent once").rfind("ok", 0), 0u);
    bool busyShown = false;
    DeviceReply duringWait;
    QTimer::singleShot(300, &main_, [&] {
        busyShown = main_.busyWindow()->isVisible();
        duringWait = device_.readMachineInfo().reply;
    });
    prompt_.messages.clear();
    main_.dispatch(QStringLiteral("N37"));
    EXPECT_EQ(prompt_.messages, QStringList{kCommFailed});
    EXPECT_TRUE(busyShown);
    EXPECT_EQ(duringWait.code, 0);
    EXPECT_EQ(duringWait.text(50), QStringLiteral("税控器正在处理其他命令"));
    EXPECT_EQ(session_.machineNo(), kMachineNumber.mid(4, 12)); // a failed "联机" keeps the connection state
    QCoreApplication::processEvents();
    EXPECT_FALSE(main_.busyWindow()->isVisible());

    prompt_.messages.clear();
    main_.dispatch(QStringLiteral("N37"));
    EXPECT_EQ(prompt_.messages, QStringList{"联机成功!"});
}

// An earlier run staged invoice 1 and had the device seal it, then stopped: the start-up stores it, names it to the
// operator and prints it, inside the first connection, before the main window takes input.
TEST_F(DeviceStartupTest, AnInvoiceSealedButNotStoredIsStoredAtStartUp)
{
    qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_->linkPath()));
    ASSERT_TRUE(deviceReadyToIssue(device_));
    ASSERT_EQ(data_.open(data_.storedConnectionString()), std::nullopt);
    ASSERT_TRUE(prepareIssuing(dir_.path(), data_.database(), {QStringLiteral("000000000017")}));
    {
        Session earlier{prompt_};
        ASSERT_TRUE(adoptMachineNumber(device_, earlier));
        QWidget parent;
        InvoiceCommit commit(services_, earlier, &parent);
        const Invoice draft = draftFor(device_.readCurrentInvoice().invoiceNo, device_.readInvoiceCode().invoiceCode,
                                       QStringLiteral("甲"), QStringLiteral("12.30"));
        ASSERT_TRUE(commit.stage(draft));
        std::vector<RecordLine> lines;
        for (const InvoiceLine& line : draft.lines)
            lines.push_back({line.name, line.quantityText(), line.taxItem, line.amountText(), line.priceText()});
        ASSERT_FALSE(
            device_.issueInvoice(BuildInvoiceRecord(QStringLiteral("000"), draft.payer, lines), false).failed());
    }
    data_.close();

    ASSERT_TRUE(start());
    EXPECT_EQ(prompt_.messages,
              QStringList{"上一张发票（号码00000001）税控器已开具，但未保存。现已保存，请装入纸质发票打印"
                          "这张发票，交给顾客。"});
    QSqlQuery q(data_.database());
    ASSERT_TRUE(q.exec(QStringLiteral("select invno, guestname, length(watercode), (select count(*) from tb_billtemp) "
                                      "from tb_bill")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("00000001"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("甲"));
    EXPECT_EQ(q.value(2).toInt(), 20);
    EXPECT_EQ(q.value(3).toInt(), 0);
    EXPECT_FALSE(q.next());
    EXPECT_EQ(printedFiles(issuingPrintFolder(dir_.path()), QStringLiteral("发票00000001")).size(), 1);
}

} // namespace
