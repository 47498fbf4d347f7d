// SPDX-License-Identifier: MIT
// Measures the invoice query and the goods-sales reports over a large shop, in the form the windows run them (a
// range on opentime that the index answers; the sales reports read the daily summary) against the form that
// compares the date text substr(opentime,1,10) over the invoices and every goods line (which no index can answer),
// on the same data in one run:
//   BENCH query_<case>_ms     the indexed form: the statements a window runs until its first screen of rows and
//                             its total are there (median of ROUNDS)
//   BENCH query_<case>_ratio  the text form's time over the indexed form's
//   BENCH query_<range>_sorted_by_<column>_ms  the invoice grid's first rows after a click on a column header, for a
//                             month and for all four years, against the search that filled the grid
// Both forms must give the same count, total and first rows, or the bench fails.
//
//   talvane_query_bench (--sqlite FILE | --postgres CONNINFO) [--invoices N] [--rounds R]
// A database that does not exist yet (SQLite) or has no invoices (PostgreSQL) is filled first with a demo shop of N
// invoices over four years (default 1 000 000), three goods lines each.

#include "connection_string.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "demo_invoices.h"
#include "inspection/invoice_search.h"
#include "inspection/sales_report_window.h"
#include "schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace talvane;

namespace {

constexpr int kFirstScreenRows = 40;

struct Options {
    taldb::ConnectionSpec spec;
    bool postgres = false;
    int64_t invoices = 1000000;
    int rounds = 5;
};

// What a window shows once its statements ran: the row count, the money total and the first screen of rows.
struct Screen {
    qint64 count = -1;
    QString total;
    QStringList firstRows;
    bool operator==(const Screen&) const = default;
};

QStringList firstRows(QSqlDatabase& db, const QString& statement, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // PostgreSQL's sums are numeric: as text they stay exact.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    query.prepare(statement);
    for (const QVariant& v : values)
        query.addBindValue(v);
    QStringList rows;
    if (!query.exec()) {
        std::fprintf(stderr, "query_bench: %s\n", qPrintable(query.lastError().text()));
        return {QStringLiteral("<error>")};
    }
    while (rows.size() < kFirstScreenRows && query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        rows << fields.join(u'|');
    }
    return rows;
}

qint64 count(QSqlDatabase& db, const QString& statement, const QVariantList& values)
{
    const QStringList rows = firstRows(db, statement, values);
    return rows.isEmpty() ? -1 : rows.first().toLongLong();
}

// The condition of the text form: the first ten characters of opentime between the two days.
SqlCondition textDays(const QString& column, QDate first, QDate last)
{
    return {QStringLiteral("substr(%1, 1, 10) between ? and ?").arg(column), {dayText(first), dayText(last)}};
}

// The invoice query window's statements for the issuing days, in either form.
Screen invoiceQuery(QSqlDatabase& db, QDate first, QDate last, bool indexed)
{
    InvoiceSearch search;
    search.start = first;
    search.end = last;
    InvoiceConditions c = invoiceConditions(search);
    if (!indexed) {
        const SqlCondition days = textDays(QStringLiteral("a.opentime"), first, last);
        c.listing = days;
        c.withoutStatus = days;
    }
    Screen s;
    s.count = count(db, QStringLiteral("select count(*) from tb_bill a where ") + c.listing.text, c.listing.values);
    const auto total = invoiceTotal(db, c);
    s.total = total.value ? taldb::toQString(*total.value) : total.error;
    s.firstRows = firstRows(db,
                            QStringLiteral("select a.invcode, a.invno, a.netprice, a.opentime, a.watercode, "
                                           "a.ordinvno from tb_bill a where ") +
                                c.listing.text + QStringLiteral(" order by a.opentime, a.invcode, a.invno"),
                            c.listing.values);
    return s;
}

// The goods-sales report for the days: the window's one statement over the daily summary, or the three statements
// of the text form (rows, their count, the amount total) over every goods line joined to its invoice.
Screen salesReport(QSqlDatabase& db, QDate first, QDate last, bool indexed)
{
    Screen s;
    if (indexed) {
        const SalesStatement st = salesStatement(first, last, SalesSource::DailySummary);
        const QStringList rows = firstRows(db, st.text, st.values);
        s.count = 0;
        s.total = QStringLiteral("0.00");
        for (const QString& row : rows) {
            const QStringList fields = row.split(u'|');
            s.firstRows << fields.mid(0, 4).join(u'|');
            s.count = fields.value(4).toLongLong();
            const auto total = taldb::decimalFromSql<2>(fields.value(5), u"tb_bill_shop", u"shopamount");
            s.total = total ? taldb::toQString(*total) : QStringLiteral("<not a whole count>");
        }
        return s;
    }
    const SqlCondition days = textDays(QStringLiteral("b.opentime"), first, last);
    const QString from = QStringLiteral(" from tb_bill_shop a, tb_bill b where a.invno = b.invno and a.invcode = "
                                        "b.invcode and ") +
                         days.text;
    const QString rows = QStringLiteral("select a.shopname, sum(a.shopnum) as shopnum, a.shopunint, "
                                        "sum(a.shopamount) as shopamount") +
                         from + QStringLiteral(" group by a.shopname, a.shopunint");
    s.count = count(db, QStringLiteral("select count(*) from (") + rows + QStringLiteral(") t"), days.values);
    const auto total = taldb::selectSum<2>(db, u"tb_bill_shop", u"shopamount",
                                           QStringLiteral("select sum(a.shopamount)") + from, days.values);
    s.total = total.value ? taldb::toQString(*total.value) : total.error;
    s.firstRows = firstRows(db, rows + QStringLiteral(" order by a.shopname, a.shopunint"), days.values);
    return s;
}

// The goods lines of one invoice; the text form compares expressions of the key columns, as a table without the
// index on them would be searched.
Screen goodsLines(QSqlDatabase& db, const QString& invcode, const QString& invno, bool indexed)
{
    const QString where =
        indexed ? QStringLiteral("invcode = ? and invno = ?") : QStringLiteral("invcode || '' = ? and invno || '' = ?");
    Screen s;
    s.firstRows = firstRows(db,
                            QStringLiteral("select invcode, invno, shopname, shopnum, shopprice, shopamount, "
                                           "shoptaxno from tb_bill_item where ") +
                                where,
                            {invcode, invno});
    s.count = s.firstRows.size();
    return s;
}

// The invoice grid's first batch in the order of a clicked column: as the grid asks for it, the listing ordered by
// that column's expression with the default order behind it; sorting by the amount against the issuing-time order
// of an unsorted grid.
Screen sortedGrid(QSqlDatabase& db, QDate first, QDate last, const QString& order)
{
    InvoiceSearch search;
    search.start = first;
    search.end = last;
    const InvoiceConditions c = invoiceConditions(search);
    Screen s;
    s.firstRows = firstRows(db,
                            QStringLiteral("select a.invcode, a.invno, a.netprice, a.opentime, a.watercode, "
                                           "a.ordinvno from tb_bill a where ") +
                                c.listing.text + QStringLiteral(" order by ") + order,
                            c.listing.values);
    s.count = s.firstRows.size();
    return s;
}

double medianMs(int rounds, const std::function<Screen()>& run, Screen* result);

// A click on a column header of the invoice grid against the search that filled it (count, total, first rows): the
// click re-runs the listing ordered by that column, the default order behind it.
bool measureSort(QSqlDatabase& db, const char* name, int rounds, QDate first, QDate last)
{
    const QString byTime = QStringLiteral("a.opentime, a.invcode, a.invno");
    Screen search;
    const double searched = medianMs(
        rounds, [&] { return invoiceQuery(db, first, last, true); }, &search);
    const struct {
        const char* column;
        QString order;
    } clicks[] = {{"amount", QStringLiteral("a.netprice desc")},
                  {"number", QStringLiteral("a.invno asc")},
                  {"time_desc", QStringLiteral("a.opentime desc")}};
    bool ok = search.count > 0;
    for (const auto& click : clicks) {
        Screen sorted;
        const double clicked = medianMs(
            rounds, [&] { return sortedGrid(db, first, last, click.order + QStringLiteral(", ") + byTime); }, &sorted);
        std::printf("BENCH query_%s_sorted_by_%s_ms %.2f ms (the search of %lld invoices %.2f ms, ratio %.2f)\n", name,
                    click.column, clicked, static_cast<long long>(search.count), searched,
                    clicked / std::max(searched, 0.001));
        ok &= sorted.count == std::min<qint64>(search.count, kFirstScreenRows);
    }
    std::fflush(stdout);
    return ok;
}

double medianMs(int rounds, const std::function<Screen()>& run, Screen* result)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        *result = run();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool measure(const char* name, int rounds, const std::function<Screen(bool indexed)>& run)
{
    Screen indexed;
    Screen text;
    const double fast = medianMs(
        rounds, [&] { return run(true); }, &indexed);
    const double slow = medianMs(
        std::max(1, rounds / 2), [&] { return run(false); }, &text);
    std::printf("BENCH query_%s_ms %.2f ms (rows %lld, total %s)\n", name, fast, static_cast<long long>(indexed.count),
                qPrintable(indexed.total));
    std::printf("BENCH query_%s_ratio %.1f (text form %.2f ms)\n", name, slow / fast, slow);
    std::fflush(stdout);
    if (indexed == text && indexed.count > 0)
        return true;
    std::fprintf(stderr, "query_bench: %s: the two forms disagree or found nothing (%lld against %lld rows)\n", name,
                 static_cast<long long>(indexed.count), static_cast<long long>(text.count));
    return false;
}

std::optional<Options> parseArgs(const QStringList& args)
{
    Options o;
    bool haveDb = false;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--sqlite")) {
            o.spec.dataSource = QFileInfo(value).absoluteFilePath();
            haveDb = true;
        } else if (key == QLatin1String("--postgres")) {
            const auto spec = taldb::specFromConninfo(value);
            if (!spec)
                return std::nullopt;
            o.spec = *spec;
            o.postgres = haveDb = true;
        } else if (key == QLatin1String("--invoices")) {
            o.invoices = value.toLongLong();
        } else if (key == QLatin1String("--rounds")) {
            o.rounds = std::max(1, value.toInt());
        } else {
            return std::nullopt;
        }
    }
    if (!haveDb || args.size() % 2 == 0 || o.invoices <= 0)
        return std::nullopt;
    return o;
}

// A database filled before the daily summary existed gets it now, as an upgrade would make it.
bool summarise(QSqlDatabase& db)
{
    if (taldb::salesSummaryReady(db))
        return true;
    QElapsedTimer clock;
    clock.start();
    if (auto error = taldb::rebuildSalesSummary(db)) {
        std::fprintf(stderr, "query_bench: %s\n", qPrintable(*error));
        return false;
    }
    QSqlQuery(db).exec(QStringLiteral("analyze"));
    std::printf("BENCH query_summary_build_s %.1f s (the daily summary made from the stored invoices)\n",
                static_cast<double>(clock.elapsed()) / 1000.0);
    return true;
}

bool prepare(const Options& o, QSqlDatabase& db)
{
    const bool fresh = !o.postgres && !QFileInfo::exists(o.spec.dataSource);
    if (fresh) {
        // The program opens only a database that exists; the bench makes its own.
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_create"));
        file.setDatabaseName(o.spec.dataSource);
        if (!file.open()) {
            std::fprintf(stderr, "query_bench: cannot create %s\n", qPrintable(o.spec.dataSource));
            return false;
        }
        auto error = taldb::createSchema(file);
        file.close();
        if (error) {
            std::fprintf(stderr, "query_bench: %s\n", qPrintable(*error));
            return false;
        }
    }
    if (auto error = taldb::openConnection(QStringLiteral("bench"), o.spec)) {
        std::fprintf(stderr, "query_bench: %s\n", qPrintable(*error));
        return false;
    }
    db = QSqlDatabase::database(QStringLiteral("bench"));
    QSqlQuery probe(db);
    const bool hasSchema = probe.exec(QStringLiteral("select count(*) from tb_bill")) && probe.next();
    if (hasSchema && probe.value(0).toLongLong() > 0 && !fresh)
        return summarise(db);
    if (!hasSchema) {
        if (auto error = taldb::createSchema(db)) {
            std::fprintf(stderr, "query_bench: %s\n", qPrintable(*error));
            return false;
        }
    }
    taldb::DemoShop shop;
    shop.invoices = o.invoices;
    QElapsedTimer clock;
    clock.start();
    auto error = taldb::fillDemoShop(db, shop, [&](int64_t n) {
        std::fprintf(stderr, "\rfilling: %lld of %lld invoices", static_cast<long long>(n),
                     static_cast<long long>(o.invoices));
    });
    std::fprintf(stderr, "\n");
    if (error) {
        std::fprintf(stderr, "query_bench: %s\n", qPrintable(*error));
        return false;
    }
    std::printf("filled %lld invoices in %.1f s\n", static_cast<long long>(o.invoices),
                static_cast<double>(clock.elapsed()) / 1000.0);
    // Both engines plan from statistics that a bulk fill leaves stale.
    QSqlQuery(db).exec(QStringLiteral("analyze"));
    return summarise(db);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto options = parseArgs(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: talvane_query_bench (--sqlite FILE | --postgres CONNINFO) [--invoices N] "
                             "[--rounds R]\n");
        return 2;
    }
    QSqlDatabase db;
    if (!prepare(*options, db))
        return 1;

    // A day, a month and a year inside the demo shop's four years, and one invoice of that day.
    const QDate day(2025, 6, 18);
    const QDate monthStart(2025, 6, 1);
    const QDate monthEnd(2025, 6, 30);
    const QDate yearStart(2025, 1, 1);
    const QDate yearEnd(2025, 12, 31);
    const QStringList oneInvoice =
        firstRows(db,
                  QStringLiteral("select invcode, invno from tb_bill where opentime >= ? and status = 1 order by "
                                 "opentime"),
                  {dayText(day)})
            .value(0)
            .split(u'|');

    const int r = options->rounds;
    bool same = true;
    same &= measure("day", r, [&](bool ix) { return invoiceQuery(db, day, day, ix); });
    same &= measure("month", r, [&](bool ix) { return invoiceQuery(db, monthStart, monthEnd, ix); });
    same &= measureSort(db, "month", r, monthStart, monthEnd);
    // Every invoice of the shop's four years in one grid.
    same &= measureSort(db, "all", r, QDate(2023, 1, 1), QDate(2026, 12, 31));
    same &= measure("sales_day", r, [&](bool ix) { return salesReport(db, day, day, ix); });
    same &= measure("sales_year", r, [&](bool ix) { return salesReport(db, yearStart, yearEnd, ix); });
    same &= measure("goods_lines", r,
                    [&](bool ix) { return goodsLines(db, oneInvoice.value(0), oneInvoice.value(1), ix); });
    return same ? 0 : 1;
}
