// SPDX-License-Identifier: MIT
// "数据库设置" with a PostgreSQL server as libpq writes it: a connection that names a password is refused, and a
// server that never answers costs its timeout without freezing the window, then shows the reason.
#include "connection_string.h"
#include "core/dbconnect_form.h"
#include "support/test_services.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// A TCP port on loopback that takes connections (the kernel completes them) and never says a word, as a server
// behind a broken link does.
struct SilentServer {
    SilentServer()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    int port = 0;
};

// libpq's own forms are read as libpq reads them, and what cannot be stored safely is refused with the reason.
TEST(Conninfo, KeepsLibpqSettingsAndRefusesWhatCannotBeStored)
{
    const auto spec = taldb::specFromConninfo(
        QStringLiteral("host = db.shop dbname='my shop' user=clerk sslmode=require sslrootcert='/etc/a b\\'s.crt'"));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->host, QStringLiteral("db.shop"));
    EXPECT_EQ(spec->dataSource, QStringLiteral("my shop"));
    EXPECT_EQ(spec->options, QStringLiteral("sslmode='require' sslrootcert='/etc/a b\\'s.crt'"));
    // Round trip through the stored connection string and back to libpq's form.
    const auto stored = taldb::parseConnectionString(taldb::buildConnectionString(*spec));
    ASSERT_TRUE(stored);
    EXPECT_EQ(taldb::libpqConninfo(*stored),
              QStringLiteral("dbname='my shop' host='db.shop' user='clerk' sslmode='require' "
                             "sslrootcert='/etc/a b\\'s.crt'"));
    ASSERT_TRUE(taldb::specFromConninfo(QStringLiteral("service=shop"))) << "a service may name the database";

    const struct {
        const char* conninfo;
        const char* reason;
    } refused[] = {
        {"host=db dbname=shop password=hunter2", "~/.pgpass"},
        {"host=db user=clerk", "names no database"},
        {"host=db dbname='shop", "keyword=value"},
        {"host=db dbname=a;b", "';'"},
    };
    for (const auto& r : refused) {
        QString problem;
        EXPECT_FALSE(taldb::specFromConninfo(QString::fromUtf8(r.conninfo), &problem)) << r.conninfo;
        EXPECT_TRUE(problem.contains(QString::fromUtf8(r.reason))) << r.conninfo << ": " << problem.toStdString();
    }
}

class DatabaseSettings : public ::testing::Test {
  protected:
    void type(const QString& text)
    {
        auto* name = window_.findChild<QLineEdit*>(QStringLiteral("edtdbname"));
        name->clear();
        QTest::keyClicks(name, text);
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    Tfrmdbconnect window_{t_.services, t_.session};
};

TEST_F(DatabaseSettings, APasswordInTheConnectionIsRefusedBeforeAnythingIsTried)
{
    window_.show();
    type(QStringLiteral("host=db.shop dbname=shop user=clerk password=hunter2"));
    QTest::mouseClick(window_.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("~/.pgpass"))) << t_.prompt.messages[0].toStdString();
    EXPECT_FALSE(window_.verified());
}

TEST_F(DatabaseSettings, AServerThatNeverAnswersTimesOutWithoutFreezingTheWindow)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        GTEST_SKIP() << "Qt's PostgreSQL driver (libqt6sql6-psql) is not installed";
    SilentServer server;
    ASSERT_GT(server.port, 0);
    window_.show();
    type(QStringLiteral("host=127.0.0.1 port=%1 dbname=shop user=clerk connect_timeout=2").arg(server.port));
    // Counts how often the window's event loop turned while the connection was tried.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QTest::mouseClick(window_.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    ticker.stop();

    EXPECT_GE(ticks, 10) << "the window went on drawing for the two seconds the server took";
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_TRUE(t_.prompt.messages[0].startsWith(QStringLiteral("数据库连接失败！\n")));
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("timeout"), Qt::CaseInsensitive))
        << t_.prompt.messages[0].toStdString();
    EXPECT_FALSE(window_.verified());
}

} // namespace
