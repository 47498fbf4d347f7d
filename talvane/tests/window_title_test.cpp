// SPDX-License-Identifier: MIT
// Runs on a real X server (xvfb): the titles checked are the ones the window manager receives, which is where
// Qt would add an application name that no window asked for.
#include "app/main_form.h"
#include "app/startup.h"
#include "core/data_module.h"
#include "core/login_form.h"
#include "core/session.h"
#include "support/test_services.h"
#include "ui/message_form.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// The _NET_WM_NAME property of the window as the X server holds it.
QString titleOnTheServer(QWidget& window)
{
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(5000))
        return QStringLiteral("<xprop did not answer>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const auto match = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(out);
    return match.hasMatch() ? match.captured(1) : out;
}

QString shownTitle(QWidget& window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    return titleOnTheServer(window);
}

TEST(WindowTitles, TheWindowSystemReceivesExactlyTheCaptions)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run this test under xvfb-run";
    configureApplication(*qApp);
    QTemporaryDir dir;
    TestServices t(dir.path());
    WindowRegistry registry;
    TMainForm main(t.services, t.session, registry);

    EXPECT_EQ(shownTitle(main), QStringLiteral("岚众税控器管理软件"));
    t.session.setTraining(true);
    QTest::qWait(50);
    EXPECT_EQ(titleOnTheServer(main), QStringLiteral("岚众税控器管理软件－训练状态"));

    Tfrmlog login(t.services, t.session);
    EXPECT_EQ(shownTitle(login), login.windowTitle());
    Tfrm_message message;
    message.setText(QStringLiteral("请插入税控卡"));
    EXPECT_EQ(shownTitle(message), message.windowTitle());
}

} // namespace
