// SPDX-License-Identifier: MIT
#include "demo_invoices.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <deque>

namespace taldb {

namespace {

struct Product {
    const char* no;
    const char* name;
    const char* shortcode;
    const char* unit;
    int64_t priceFen;
    const char* taxNo;
    bool byWeight; // sold in fractions of its unit
};

// One entry of the fixed product list. priceFen is in the same minor units as the lines'
// amountFen, and tb_item receives it multiplied by 100.
constexpr std::array<Product, 16> kProducts{{
    {"100001", "矿泉水", "kqs", "瓶", 200, "1", false},
    {"100002", "绿茶饮料", "lcyl", "瓶", 350, "1", false},
    {"100003", "纯牛奶", "cnn", "盒", 450, "1", false},
    {"100004", "方便面", "fbm", "袋", 380, "1", false},
    {"100005", "大米", "dm", "公斤", 590, "1", true},
    {"100006", "食用油", "syy", "桶", 6990, "1", false},
    {"100007", "苹果", "pg", "公斤", 1280, "1", true},
    {"100008", "香蕉", "xj", "公斤", 690, "1", true},
    {"100009", "洗衣粉", "xyf", "袋", 2350, "1", false},
    {"100010", "牙膏", "yg", "支", 1290, "1", false},
    {"100011", "笔记本", "bjb", "本", 550, "1", false},
    {"100012", "圆珠笔", "yzb", "支", 150, "1", false},
    {"200001", "盒饭", "hf", "份", 1800, "3", false},
    {"200002", "炒面", "cm", "份", 1500, "3", false},
    {"200003", "米粉", "mf", "碗", 1200, "3", false},
    {"300001", "复印", "fy", "张", 50, "2", false},
}};

constexpr std::array kOperators{"管理员", "张敏", "李强", "王芳"};
// The repeated first entry makes that value four picks in seven.
constexpr std::array kGuests{"000000", "000000", "000000", "000000", "星光文具店", "红叶餐厅", "宏达建材有限公司"};

constexpr int kItemsPerInvoice = 3;
// After 1000 invoices the number starts again at 1 and the code moves to the next roll, so code
// and number together stay distinct.
constexpr int64_t kInvoicesPerRoll = 1000;
// Rows are committed every 20000 invoices, and progress is reported at the same points.
constexpr int64_t kInvoicesPerTransaction = 20000;
constexpr int kRowsPerStatement = 100;
constexpr int kOpeningMinute = 8 * 60;
// Invoice times fall from 08:00 up to, but not including, 20:00.
constexpr int kOpenMinutes = 12 * 60;

// splitmix64: small, fast and the same on every machine.
class Random {
  public:
    // Every generated value depends on the seed and on how many draws came before. Adding,
    // removing or reordering a draw in ShopWriter therefore changes every later row of a shop.
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // n must be positive, and the result lies in 0 to n-1.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

  private:
    uint64_t state_;
};

// Inserts rows of one table in multi-row statements with bound values, so that a million rows need ten thousand
// statements instead of a million.
class BatchInsert {
  public:
    // Values bind by position into "insert into <table> values", so each row must list its values
    // in the table's column order.
    BatchInsert(QSqlDatabase& db, QString table, int columns) : db_(db), table_(std::move(table)), columns_(columns) {}

    // Each row must hold exactly columns_ values, because rows are counted by dividing the pending
    // values by the column count. A statement goes out as soon as 100 rows are pending.
    std::optional<QString> add(QVariantList row)
    {
        pending_ += row;
        if (pending_.size() < static_cast<qsizetype>(columns_) * kRowsPerStatement)
            return std::nullopt;
        return flush();
    }

    // A 100-row statement reuses full_, and any shorter remainder uses partial_. Each is prepared
    // again only when its row count changes: both counts start at 0, so each query's first use
    // prepares it, and consecutive full flushes reuse one prepared statement.
    std::optional<QString> flush()
    {
        if (pending_.isEmpty())
            return std::nullopt;
        const int rows = static_cast<int>(pending_.size() / columns_);
        QSqlQuery* query = rows == kRowsPerStatement ? &full_ : &partial_;
        if (rows != preparedRows(query)) {
            if (!query->prepare(statement(rows)))
                return error(*query);
            (rows == kRowsPerStatement ? fullRows_ : partialRows_) = rows;
        }
        for (qsizetype i = 0; i < pending_.size(); ++i)
            query->bindValue(static_cast<int>(i), pending_[i]);
        // Pending values are dropped before the statement runs, so a later flush never retries the
        // rows of a failed statement.
        pending_.clear();
        if (!query->exec())
            return error(*query);
        return std::nullopt;
    }

  private:
    int preparedRows(const QSqlQuery* query) const { return query == &full_ ? fullRows_ : partialRows_; }

    QString statement(int rows) const
    {
        // For 3 columns and 2 rows this gives "insert into <table> values (?,?,?),(?,?,?)", and
        // the values bind row after row in that order.
        QStringList marks(columns_, QStringLiteral("?"));
        const QString row = u'(' + marks.join(u',') + u')';
        return QStringLiteral("insert into ") + table_ + QStringLiteral(" values ") + QStringList(rows, row).join(u',');
    }

    QString error(const QSqlQuery& query) const
    {
        return QStringLiteral("cannot insert into %1: %2").arg(table_, query.lastError().text());
    }

    QSqlDatabase& db_;
    QString table_;
    int columns_;
    QVariantList pending_;
    // Both queries are built on db_, which is declared above them and so is already set when they
    // are initialised.
    QSqlQuery full_{db_};
    QSqlQuery partial_{db_};
    int fullRows_ = 0;
    int partialRows_ = 0;
};

struct Line {
    const Product* product;
    int64_t quantity; // millionths
    int64_t amountFen;
};

struct Invoice {
    QString invno;
    QString invcode;
    QString opentime;
    QString oprator;
    QString guest;
    std::vector<Line> lines;
    int64_t totalFen = 0;
};

// The whole part comes first, then the fraction without its trailing zeros: 1250000 gives "1.25"
// and 3000000 gives "3".
QString quantityText(int64_t millionths)
{
    QString text = QString::number(millionths / 1000000);
    if (const int64_t fraction = millionths % 1000000; fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return text;
}

// The digits are drawn one at a time, so each bill takes twenty draws from the shared generator.
QString waterCode(Random& random)
{
    QString code;
    for (int i = 0; i < 20; ++i)
        code += QChar(u'0' + random.below(10));
    return code;
}

class ShopWriter {
  public:
    ShopWriter(QSqlDatabase& db, const DemoShop& shop) : db_(db), shop_(shop), random_(shop.seed) {}

    // One transaction covers the master data and the first 20000 invoices. After that, every 20000
    // invoices are flushed, committed and a new transaction is begun. An error rolls back only the
    // open transaction, so chunks committed before it stay in the database.
    std::optional<QString> run(const std::function<void(int64_t)>& progress)
    {
        if (!db_.transaction())
            return db_.lastError().text();
        if (auto error = writeMasterData())
            return rollback(*error);
        for (int64_t i = 0; i < shop_.invoices; ++i) {
            if (auto error = writeInvoice(i))
                return rollback(*error);
            if ((i + 1) % kInvoicesPerTransaction == 0) {
                if (auto error = commitAndBegin())
                    return rollback(*error);
                if (progress)
                    progress(i + 1);
            }
        }
        // The last partial batches must reach the database before the final commit, or their rows
        // would be lost.
        for (BatchInsert* table : {&bills_, &items_, &shops_})
            if (auto error = table->flush())
                return rollback(*error);
        if (!db_.commit())
            return rollback(db_.lastError().text());
        if (progress)
            progress(shop_.invoices);
        return std::nullopt;
    }

  private:
    std::optional<QString> rollback(const QString& error)
    {
        db_.rollback();
        return error;
    }

    std::optional<QString> commitAndBegin()
    {
        // Flushing first puts every pending row into the transaction that is about to be
        // committed.
        for (BatchInsert* table : {&bills_, &items_, &shops_})
            if (auto error = table->flush())
                return error;
        if (!db_.commit() || !db_.transaction())
            return db_.lastError().text();
        return std::nullopt;
    }

    std::optional<QString> writeMasterData()
    {
        BatchInsert taxItems(db_, QStringLiteral("tb_slxx"), 7);
        const QString& machine = shop_.machineNo;
        const std::array<QVariantList, 3> rates{
            {{1, QStringLiteral("null"), QStringLiteral("商品销售"), QStringLiteral("null"), qlonglong(1700), 1,
              machine},
             {2, QStringLiteral("null"), QStringLiteral("服务业"), QStringLiteral("null"), qlonglong(500), 1, machine},
             {3, QStringLiteral("null"), QStringLiteral("餐饮业"), QStringLiteral("null"), qlonglong(300), 1,
              machine}}};
        for (const QVariantList& row : rates)
            if (auto error = taxItems.add(row))
                return error;
        if (auto error = taxItems.flush())
            return error;
        BatchInsert products(db_, QStringLiteral("tb_item"), 9);
        for (const Product& p : kProducts) {
            // tb_item gets 100 times priceFen: a price of 200 is stored as 20000, with the column
            // before it at four fifths of that, 16000.
            const qlonglong price = p.priceFen * 100; // 1/10000
            if (auto error = products.add({QString::fromUtf8(p.no), QString::fromUtf8(p.name),
                                           QString::fromUtf8(p.shortcode), QString(), QString::fromUtf8(p.unit),
                                           qlonglong(price * 8 / 10), price, QString(), QString::fromUtf8(p.taxNo)}))
                return error;
        }
        return products.flush();
    }

    Invoice makeInvoice(int64_t i)
    {
        // Invoice i sits at i*days on a scale of days*invoices. The quotient by invoices picks the
        // day, and the remainder spreads invoices over the opening hours. For example, with 1000
        // invoices over 1461 days, i = 1 gives position 1461: day offset 1, and minute 480 +
        // 461*720/1000 = 811, which is 13:31.
        const int64_t days = shop_.first.daysTo(shop_.last) + 1;
        const int64_t position = i * days;
        const QDate day = shop_.first.addDays(position / shop_.invoices);
        const int minute =
            kOpeningMinute + static_cast<int>((position % shop_.invoices) * kOpenMinutes / shop_.invoices);
        Invoice invoice;
        // i from 0 to 999 is roll 1 with numbers 00000001 to 00001000. i = 1234 is roll 2 with
        // number 00000235.
        invoice.invcode = QStringLiteral("11000613%1").arg(i / kInvoicesPerRoll + 1, 12, 10, QLatin1Char('0'));
        invoice.invno = QStringLiteral("%1").arg(i % kInvoicesPerRoll + 1, 8, 10, QLatin1Char('0'));
        invoice.opentime =
            day.toString(QStringLiteral("yyyy-MM-dd ")) +
            QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
        invoice.oprator = QString::fromUtf8(kOperators[static_cast<std::size_t>(random_.below(kOperators.size()))]);
        invoice.guest = QString::fromUtf8(kGuests[static_cast<std::size_t>(random_.below(kGuests.size()))]);
        return invoice;
    }

    void addLines(Invoice& invoice)
    {
        const int first = random_.below(static_cast<int>(kProducts.size()));
        for (int k = 0; k < kItemsPerInvoice; ++k) {
            const Product& p = kProducts[static_cast<std::size_t>((first + k * 5) % kProducts.size())];
            // Quantities of goods sold by weight run from 0.25 to 3 in steps of a quarter; other
            // goods sell in whole counts from 1 to 5.
            const int64_t quantity =
                p.byWeight ? (250000 + 250000 * random_.below(12)) : 1000000 * (1 + random_.below(5));
            // The amount is rounded half up to whole units: 0.75 of 590 is 442.5, which is stored
            // as 443.
            const int64_t amount = (quantity * p.priceFen + 500000) / 1000000;
            invoice.lines.push_back({&p, quantity, amount});
            invoice.totalFen += amount;
        }
    }

    std::optional<QString> writeInvoice(int64_t i)
    {
        Invoice invoice = makeInvoice(i);
        // The roll is drawn for every invoice, even one that must be a return, so every invoice
        // uses this draw.
        const int roll = random_.below(1000);
        // Returns wait a few invoices for their sale; the last invoices settle every return still waiting.
        const auto left = static_cast<std::size_t>(shop_.invoices - i);
        // left counts this invoice too. Once the waiting returns are as many as the invoices left,
        // every remaining invoice is a return until the queue is empty.
        const bool mustReturn = !toReturn_.empty() && left <= toReturn_.size();
        // Rolls 0 to 14 make a void bill without lines. Rolls 15 to 39 make a return when one is
        // waiting. Anything else makes a sale.
        if (!mustReturn && roll < 15)
            return writeBill(invoice, 3, QStringLiteral(" "));
        if (mustReturn || (roll < 40 && !toReturn_.empty()))
            return writeReturn(invoice);
        addLines(invoice);
        // About one sale in a hundred is returned later; it is stored as returned at once.
        const bool returnedLater = random_.below(100) == 0 && left > 100;
        if (returnedLater)
            toReturn_.push_back(invoice);
        return writeSale(invoice, returnedLater ? 4 : 1, QStringLiteral(" "));
    }

    std::optional<QString> writeReturn(Invoice& invoice)
    {
        // The oldest waiting sale is returned first. The return keeps its own code, number and
        // time but takes the sale's lines and total, and both its guest and its ordinvno hold the
        // sale's number.
        const Invoice returned = toReturn_.front();
        toReturn_.pop_front();
        invoice.lines = returned.lines;
        invoice.totalFen = returned.totalFen;
        invoice.guest = returned.invno;
        return writeSale(invoice, 2, returned.invno);
    }

    std::optional<QString> writeSale(const Invoice& invoice, int status, const QString& ordinvno)
    {
        if (auto error = writeBill(invoice, status, ordinvno))
            return error;
        // A return's lines go to tb_bill_item as positive values but to tb_bill_shop negated. For
        // example, returning 0.75 of 590 writes -750000, -590 and -443 to tb_bill_shop.
        const int64_t sign = status == 2 ? -1 : 1;
        // Lines are numbered from 1 within each invoice.
        int lineNo = 0;
        for (const Line& line : invoice.lines) {
            ++lineNo;
            const QString name = QString::fromUtf8(line.product->name);
            const QString unit = QString::fromUtf8(line.product->unit);
            const QString taxNo = QString::fromUtf8(line.product->taxNo);
            const QString one = QStringLiteral("1");
            if (auto error = items_.add({invoice.invno, one, quantityText(line.quantity), unit,
                                         qlonglong(line.product->priceFen), qlonglong(line.amountFen), taxNo, name,
                                         invoice.invcode, shop_.machineNo, lineNo}))
                return error;
            if (auto error = shops_.add({invoice.invno, one, qlonglong(sign * line.quantity), unit,
                                         qlonglong(sign * line.product->priceFen), qlonglong(sign * line.amountFen),
                                         taxNo, name, invoice.invcode, shop_.machineNo, lineNo}))
                return error;
        }
        return std::nullopt;
    }

    std::optional<QString> writeBill(const Invoice& invoice, int status, const QString& ordinvno)
    {
        // A void bill is written with a total of 0 and a blank guest whatever the invoice holds.
        // It has no lines, so its item count is 0.
        const bool voided = status == 3;
        return bills_.add({invoice.invno, qlonglong(voided ? 0 : invoice.totalFen),
                           voided ? QStringLiteral("零") : QString(), invoice.opentime, invoice.oprator,
                           QStringLiteral("现金"), status, ordinvno, QStringLiteral(" "),
                           voided ? QStringLiteral(" ") : invoice.guest, static_cast<int>(invoice.lines.size()),
                           invoice.invcode, waterCode(random_), shop_.machineNo});
    }

    QSqlDatabase& db_;
    const DemoShop& shop_;
    Random random_;
    // The rows built by writeBill and writeSale must have exactly these counts of 14, 11 and 11
    // values.
    BatchInsert bills_{db_, QStringLiteral("tb_bill"), 14};
    BatchInsert items_{db_, QStringLiteral("tb_bill_item"), 11};
    BatchInsert shops_{db_, QStringLiteral("tb_bill_shop"), 11};
    // Sales already stored with status 4, waiting in order for their return.
    std::deque<Invoice> toReturn_;
};

} // namespace

std::optional<QString> fillDemoShop(QSqlDatabase& db, const DemoShop& shop,
                                    const std::function<void(int64_t written)>& progress)
{
    // With 0 invoices only the master data is written, and makeInvoice, which divides by the
    // invoice count, is never called.
    if (shop.invoices < 0 || !shop.first.isValid() || !shop.last.isValid() || shop.last < shop.first)
        return QStringLiteral("a demo shop needs a number of invoices and a first day before its last");
    return ShopWriter(db, shop).run(progress);
}

} // namespace taldb
