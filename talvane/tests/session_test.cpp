// SPDX-License-Identifier: MIT
#include "app/startup.h"
#include "core/last_invoicing_date.h"
#include "core/session.h"
#include "core/window_registry.h"
#include "masterdata/xunlian_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// ScriptedPrompt records each text it is given instead of showing it.
TEST(Session, SaysWhenItsStateChangesAndStartsTrainingAtTheFirstInvoice)
{
    ScriptedPrompt prompt;
    Session session(prompt);
    QSignalSpy operatorSpy(&session, &Session::operatorChanged);
    QSignalSpy connectionSpy(&session, &Session::connectionChanged);
    QSignalSpy trainingSpy(&session, &Session::trainingChanged);

    // With 0 as the third argument, administrator() is false.
    session.setOperator(QStringLiteral("2"), QStringLiteral("李四"), 0);
    EXPECT_FALSE(session.administrator());
    // Setting a machine number makes connected() true. The second call repeats the same number.
    session.setMachineNo(QStringLiteral("123456789012"));
    session.setMachineNo(QStringLiteral("123456789012"));
    EXPECT_TRUE(session.connected());
    // Turning training on starts the counter at 1. Here the code is that counter padded with zeros
    // to 20 digits.
    session.setTraining(true);
    EXPECT_EQ(session.trainingCounter(), 1);
    EXPECT_EQ(session.trainingCode(), QStringLiteral("00000000000000000001"));
    // A counter set while training is on survives training being turned off.
    session.setTrainingCounter(57);
    session.setTraining(false);
    EXPECT_EQ(session.trainingCounter(), 57);

    EXPECT_EQ(operatorSpy.count(), 1);
    EXPECT_EQ(connectionSpy.count(), 1); // the same number again is no change
    // One signal each for training on and off; the second carries false.
    ASSERT_EQ(trainingSpy.count(), 2);
    EXPECT_FALSE(trainingSpy.at(1).at(0).toBool());

    session.showMessage(QStringLiteral("请插入用户卡"));
    // The prompt records the message with a "[window] " prefix.
    EXPECT_EQ(prompt.messages, QStringList{"[window] 请插入用户卡"});
}

TEST(WindowRegistry, MakesWindowsByComponentNameWithThatObjectName)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    WindowRegistry registry;
    registry.add<Tfrm_xunlianset>(QStringLiteral("frm_xunlianset"));
    EXPECT_TRUE(registry.has(QStringLiteral("frm_xunlianset")));
    // The registry knows a window only by the name passed to add, not by its class name.
    EXPECT_FALSE(registry.has(QStringLiteral("Tfrm_xunlianset")));
    // An unknown name gives nullptr rather than a window.
    EXPECT_EQ(registry.create(QStringLiteral("frmnothing"), t.services, t.session, nullptr), nullptr);
    std::unique_ptr<QWidget> window(registry.create(QStringLiteral("frm_xunlianset"), t.services, t.session, nullptr));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("frm_xunlianset"));
    EXPECT_NE(qobject_cast<Tfrm_xunlianset*>(window.get()), nullptr);
    // Without a main window, a window that opens another gets nothing rather than a crash.
    EXPECT_EQ(t.session.windows().open(QStringLiteral("frm_xunlianset")), nullptr);
    // Without a main window, runModal answers -1.
    EXPECT_EQ(t.session.windows().runModal(QStringLiteral("frm_xunlianset")), -1);
}

TEST(LastInvoicingDate, IsTheFirstTenCharactersOfTheUserCardsEndDate)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    t.device.elements[ElementFamily::UserInfo].insert(QStringLiteral("endMakedate"),
                                                      QStringLiteral("2026-12-31 23:59"));
    // Only the first ten characters of endMakedate are kept, and the card is read once.
    EXPECT_EQ(LastInvoicingDate(t.device), QStringLiteral("2026-12-31"));
    EXPECT_EQ(t.device.count(QStringLiteral("get_user_infCmd")), 1);

    t.device.elements.clear();
    // With no user info on the device, there is no date.
    EXPECT_EQ(LastInvoicingDate(t.device), std::nullopt);

    t.device.elements[ElementFamily::UserInfo].insert(QStringLiteral("endMakedate"), QStringLiteral("2026-12-31"));
    t.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("请插入用户卡"), {}});
    // A reply whose first field is 0, carrying a message, gives no date, even though endMakedate
    // is present.
    EXPECT_EQ(LastInvoicingDate(t.device), std::nullopt);
}

// Answering no, or a removal that fails, leaves training off and the earlier training invoices in place.
TEST(TrainingWindow, EarlierTrainingInvoicesGoAllOrNothing)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt);
    t.session.setMachineNo(QStringLiteral("123456789012"));
    QSqlQuery q(t.data.database());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_billtrain (invno, machineno) values ('00000001', "
                                      "'123456789012')")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_bill_shoptrain (invno, machineno, lineno) values ('00000001', "
                                      "'123456789012', 1)")));
    // The trigger aborts every delete from tb_billtrain, so removing the earlier training invoices
    // fails.
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger keep before delete on tb_billtrain begin "
                                      "select raise(abort, 'kept'); end")));
    // Queues the answer to the question before checking the training radio button and clicking
    // BitBtn1, so the question finds its answer waiting.
    const auto switchOn = [&](bool answer) {
        Tfrm_xunlianset window(t.services, t.session);
        t.prompt.answers.push_back(answer);
        window.findChild<QRadioButton*>(QStringLiteral("rb_training"))->setChecked(true);
        QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    };
    const auto count = [&](const char* table) {
        q.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
        // -1 stands for a query that returned no row.
        return q.next() ? q.value(0).toInt() : -1;
    };
    switchOn(false);
    EXPECT_FALSE(t.session.training());
    switchOn(true);
    // Yes was answered, but the removal failed, so training stays off.
    EXPECT_FALSE(t.session.training());
    EXPECT_EQ(t.prompt.texts(PromptKind::Question).size(), 2);
    // Each attempt asked one question; only the failed removal reported something, as information
    // or as an error.
    EXPECT_EQ(t.prompt.texts(PromptKind::Information).size() + t.prompt.texts(PromptKind::Error).size(), 1);
    EXPECT_EQ(count("tb_billtrain"), 1);
    EXPECT_EQ(count("tb_bill_shoptrain"), 1) << "the lines went back with the invoice";
}

TEST(ApplicationSetup, QtsOwnTextsAndTheLocaleAreChinese)
{
    configureApplication(*qApp);
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    // The Chinese short date format puts the year first and uses slashes.
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 13), QLocale::ShortFormat), QStringLiteral("2026/12/13"));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // The ampersand marks a keyboard shortcut in Qt button texts, so it is removed before
    // comparing.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("取消"));
    EXPECT_TRUE(QApplication::applicationDisplayName() == QApplication::applicationName());
}

} // namespace
