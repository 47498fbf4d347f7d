// SPDX-License-Identifier: MIT
// Measures a chain of shops set up by talvane-chain: the delay from an invoice's commit at a shop to its row at head
// office at a steady rate of invoices from every shop, and the time head office needs to catch up on a shop whose
// subscription was off while the shop stored a day's invoices.
//
//   chain_bench --office CONNINFO --shop NAME=CONNINFO... [--rate N] [--seconds S] [--catch-up N]
//
// Each invoice is stored as the issuing commit stores it: the invoice row and its two goods lines in both line
// tables, in one transaction, so the shop's daily-summary triggers run as in trading. Head office records when each
// invoice's row is applied (a trigger of the bench's own, removed at the end). Prints "BENCH <name> <value> <unit>".
#include "connection_string.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::system_clock;

struct Shop {
    QString name;
    taldb::ConnectionSpec spec;
    QString machine; // 12 characters, one per shop
};

bool openAs(const QString& connection, const taldb::ConnectionSpec& spec)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    taldb::applyPostgresSpec(db, spec);
    if (!db.open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(connection), qPrintable(db.lastError().text()));
        return false;
    }
    return true;
}

bool run(QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery q(db);
    bool ok = false;
    // The driver prepares through PREPARE, which takes no DDL: a statement without values runs as it is.
    if (values.isEmpty()) {
        ok = q.exec(statement);
    } else if (q.prepare(statement)) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(q.lastError().text()));
    return ok;
}

// One invoice as the issuing commit writes it; its commit time in microseconds since the epoch, or 0.
qint64 storeInvoice(QSqlDatabase& db, const Shop& shop, int number)
{
    const QString invno = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    const QString code = QStringLiteral("990000000000") + shop.machine.right(8);
    const QString day = QStringLiteral("2024-06-%1 09:30").arg(1 + number / 2000, 2, 10, QLatin1Char('0'));
    if (!db.transaction())
        return 0;
    bool ok = run(db,
                  QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, paymode, status, "
                                 "guestname, itemcount, invcode, watercode, machineno) values (?, 350, '叁元伍角', ?, "
                                 "'管理员', '现金', 1, '顾客', 2, ?, ?, ?)"),
                  {invno, day, code, QStringLiteral("%1%2").arg(shop.machine).arg(number), shop.machine});
    for (int line = 1; ok && line <= 2; ++line) {
        for (const char* table : {"tb_bill_shop", "tb_bill_item"}) {
            const QVariant quantity = QString::fromLatin1(table) == QLatin1String("tb_bill_shop")
                                          ? QVariant(qint64(1000000))
                                          : QVariant(QStringLiteral("1"));
            ok = ok && run(db,
                           QStringLiteral("insert into %1 (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                                          "shoptaxno, shopname, invcode, machineno, lineno) values (?, ?, ?, '个', ?, "
                                          "?, ?, ?, ?, ?, ?)")
                               .arg(QLatin1String(table)),
                           {invno, QString::number(line), quantity, qint64(line * 10000), qint64(line * 100 + 50),
                            QString::number(line), QStringLiteral("商品%1").arg(number % 7 + line), code, shop.machine,
                            line});
        }
    }
    if (!ok || !db.commit()) {
        db.rollback();
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Commit times per "machine|invno".
using Commits = std::map<QString, qint64>;

Commits issueSteadily(const Shop& shop, int first, int count, double rate)
{
    Commits commits;
    const QString connection = QStringLiteral("bench_") + shop.name;
    if (!openAs(connection, shop.spec))
        return commits;
    {
        QSqlDatabase db = QSqlDatabase::database(connection);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (rate > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<qint64>(i * 1e6 / rate)));
            const qint64 at = storeInvoice(db, shop, first + i);
            if (at == 0)
                break;
            commits[shop.machine + u'|' + QStringLiteral("%1").arg(first + i, 8, 10, QLatin1Char('0'))] = at;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return commits;
}

qint64 scalar(QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery q(db);
    q.prepare(statement);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Waits until head office has applied `expected` invoices of the machine, up to `limitS` seconds.
bool waitForArrivals(QSqlDatabase& office, const QString& machine, qint64 expected, double limitS)
{
    const auto start = std::chrono::steady_clock::now();
    while (scalar(office, QStringLiteral("select count(*) from bench_arrival where machineno = ?"), {machine}) <
           expected) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limitS)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    std::vector<Shop> shops;
    std::optional<taldb::ConnectionSpec> office;
    double rate = 20;
    int seconds = 30;
    int catchUp = 10000;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString& value = args[i + 1];
        if (args[i] == QLatin1String("--office"))
            office = taldb::specFromConninfo(value);
        else if (args[i] == QLatin1String("--shop") && value.contains(u'=')) {
            Shop shop;
            shop.name = value.section(u'=', 0, 0);
            const auto spec = taldb::specFromConninfo(value.section(u'=', 1));
            if (!spec)
                return 2;
            shop.spec = *spec;
            shop.machine = QStringLiteral("B%1").arg(shops.size() + 1, 11, 10, QLatin1Char('0'));
            shops.push_back(shop);
        } else if (args[i] == QLatin1String("--rate"))
            rate = value.toDouble();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = value.toInt();
        else if (args[i] == QLatin1String("--catch-up"))
            catchUp = value.toInt();
        else
            return 2;
    }
    if (!office || shops.empty() || !openAs(QStringLiteral("office"), *office))
        return 2;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("office"));
    if (!run(db, QStringLiteral("create table if not exists public.bench_arrival (machineno varchar(16), invno "
                                "varchar(8), arrived timestamptz)")) ||
        !run(db, QStringLiteral("create or replace function public.tf_bench_arrival() returns trigger language "
                                "plpgsql set search_path = pg_catalog as $b$ begin insert into public.bench_arrival "
                                "values (NEW.machineno, NEW.invno, pg_catalog.clock_timestamp()); return null; end "
                                "$b$")) ||
        !run(db, QStringLiteral("drop trigger if exists tr_bench_arrival on public.tb_bill")) ||
        !run(db, QStringLiteral("create trigger tr_bench_arrival after insert on public.tb_bill for each row execute "
                                "function public.tf_bench_arrival()")) ||
        !run(db, QStringLiteral("alter table public.tb_bill enable always trigger tr_bench_arrival")))
        return 1;

    // The initial copies first: changes to a table still being copied wait for the copy to end.
    for (int i = 0; scalar(db, QStringLiteral("select count(*) from pg_subscription_rel where srsubstate <> 'r'")) != 0;
         ++i) {
        if (i > 600)
            return 1;
        QThread::msleep(100);
    }
    // Steady trading from every shop at once.
    const int perShop = static_cast<int>(rate * seconds);
    std::vector<Commits> commits(shops.size());
    {
        std::vector<std::thread> threads;
        for (size_t s = 0; s < shops.size(); ++s)
            threads.emplace_back([&, s] { commits[s] = issueSteadily(shops[s], 1, perShop, rate); });
        for (auto& t : threads)
            t.join();
    }
    // The delay runs from the shop server's own commit timestamp (track_commit_timestamp) to the moment head office
    // applies the row, both on this machine's clock.
    std::vector<double> delays;
    for (size_t s = 0; s < shops.size(); ++s) {
        if (static_cast<int>(commits[s].size()) != perShop || !waitForArrivals(db, shops[s].machine, perShop, 120)) {
            std::fprintf(stderr, "shop %s: not every invoice was stored or arrived\n", qPrintable(shops[s].name));
            return 1;
        }
        const QString connection = QStringLiteral("commits_") + shops[s].name;
        if (!openAs(connection, shops[s].spec))
            return 1;
        std::map<QString, qint64> committed;
        {
            QSqlQuery q(QSqlDatabase::database(connection));
            q.prepare(QStringLiteral("select invno, (extract(epoch from pg_xact_commit_timestamp(xmin)) * "
                                     "1000000)::bigint from tb_bill where machineno = ?"));
            q.addBindValue(shops[s].machine);
            if (!q.exec()) {
                std::fprintf(stderr, "commit timestamps: %s (track_commit_timestamp must be on)\n",
                             qPrintable(q.lastError().text()));
                return 1;
            }
            while (q.next())
                committed[q.value(0).toString()] = q.value(1).toLongLong();
        }
        QSqlDatabase::removeDatabase(connection);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select invno, (extract(epoch from arrived) * 1000000)::bigint from bench_arrival "
                                 "where machineno = ?"));
        q.addBindValue(shops[s].machine);
        q.exec();
        while (q.next()) {
            const auto it = committed.find(q.value(0).toString());
            if (it != committed.end())
                delays.push_back(static_cast<double>(q.value(1).toLongLong() - it->second) / 1000.0);
        }
    }
    std::printf("BENCH chain_delay_median %.1f ms\n", percentile(delays, 0.5));
    std::printf("BENCH chain_delay_p99 %.1f ms\n", percentile(delays, 0.99));
    std::printf("BENCH chain_delay_samples %zu invoices (%d/s from each of %zu shops)\n", delays.size(),
                static_cast<int>(rate), shops.size());

    // A shop cut off for a day's trading: its subscription is off while it stores catchUp invoices as fast as it
    // can; then the time head office takes to hold them all.
    const Shop& away = shops.front();
    const QString subscription = QStringLiteral("talvane_shop_") + away.name;
    auto subscriptionSwitch = [&db, &subscription](const char* state) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("select format('alter subscription %I %s', ?::text, ?::text)"));
        q.addBindValue(subscription);
        q.addBindValue(QString::fromLatin1(state));
        return q.exec() && q.next() && run(db, q.value(0).toString());
    };
    if (!subscriptionSwitch("disable"))
        return 1;
    if (!openAs(QStringLiteral("away"), away.spec))
        return 1;
    QSqlDatabase awayDb = QSqlDatabase::database(QStringLiteral("away"));
    QSqlQuery lsn(awayDb);
    if (!lsn.exec(QStringLiteral("select pg_current_wal_lsn()::text")) || !lsn.next())
        return 1;
    const QString walBefore = lsn.value(0).toString();
    const auto storeStart = std::chrono::steady_clock::now();
    const Commits day = issueSteadily(away, perShop + 1, catchUp, 0);
    const double storeS = std::chrono::duration<double>(std::chrono::steady_clock::now() - storeStart).count();
    if (static_cast<int>(day.size()) != catchUp)
        return 1;
    const qint64 walBytes =
        scalar(awayDb, QStringLiteral("select pg_wal_lsn_diff(pg_current_wal_lsn(), ?::pg_lsn)::bigint"), {walBefore});
    const qint64 before =
        scalar(db, QStringLiteral("select count(*) from bench_arrival where machineno = ?"), {away.machine});
    const auto start = std::chrono::steady_clock::now();
    if (!subscriptionSwitch("enable") || !waitForArrivals(db, away.machine, before + catchUp, 1800))
        return 1;
    const double catchUpS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("BENCH chain_store_offline %.1f s for %d invoices at the shop\n", storeS, catchUp);
    std::printf("BENCH chain_catch_up %.1f s for %d invoices\n", catchUpS, catchUp);
    std::printf("BENCH chain_wal_per_invoice %.0f bytes kept by the slot\n",
                static_cast<double>(walBytes) / static_cast<double>(catchUp));
    run(db, QStringLiteral("drop trigger if exists tr_bench_arrival on public.tb_bill"));
    return 0;
}
