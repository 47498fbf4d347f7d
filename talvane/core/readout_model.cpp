// SPDX-License-Identifier: MIT
#include "readout_model.h"

#include "grid_kit.h"

#include <algorithm>

namespace talvane {

// The column count is fixed here from the list, and the captions become header labels in list
// order.
ReadoutModel::ReadoutModel(QList<ReadoutColumn> columns, QObject* parent)
    : QStandardItemModel(0, static_cast<int>(columns.size()), parent), columns_(std::move(columns))
{
    QStringList captions;
    for (const ReadoutColumn& column : columns_)
        captions << column.caption;
    setHorizontalHeaderLabels(captions);
}

int ReadoutModel::columnOf(const QString& name) const
{
    // Linear search; when names repeat, the first match wins.
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Removing rows keeps the columns and their header labels.
void ReadoutModel::clearRows() { removeRows(0, rowCount()); }

int ReadoutModel::appendReadout(const ReadoutRow& row)
{
    QList<QStandardItem*> items;
    for (const ReadoutColumn& column : columns_) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        // A name the row lacks leaves the cell empty, but the cell still exists and gets its
        // column's roles.
        if (const auto it = row.constFind(column.name); it != row.cend())
            item->setText(*it);
        setGridRoles(*item, column.kind, column.decimals);
        items << item;
    }
    appendRow(items);
    // appendRow() adds at the end, so the new row is the last one.
    return rowCount() - 1;
}

QString ReadoutModel::text(int row, const QString& name) const
{
    const int column = columnOf(name);
    // item() gives null outside the grid, so a bad row or name yields empty text.
    const QStandardItem* cell = column < 0 ? nullptr : item(row, column);
    return cell ? cell->text() : QString();
}

namespace {

// A device rate in percent ("5", "17.5") as a fraction with four decimals ("0.0500", "0.1750"), computed on
// the decimal digits so that no binary rounding creeps in; half a unit of the last place rounds up. A text that
// is no rate stays as it is, so that saving it is refused rather than stored as a rate of 0.
QString rateAsFraction(const QString& percentText)
{
    const QString text = percentText.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // The fraction is padded or cut to six digits: "5" gives "000000", "17.5" gives "500000", and
    // digits past the sixth are dropped unrounded.
    fraction = fraction.leftJustified(6, u'0', true);
    // An empty whole part, as in ".5", counts as 0.
    bool okWhole = whole.isEmpty(), okFraction = false;
    const qint64 wholeValue = whole.isEmpty() ? 0 : whole.toLongLong(&okWhole);
    const qint64 micro = fraction.toLongLong(&okFraction);
    // Non-numeric parts, a negative whole or an empty text come back unchanged.
    if (!okWhole || !okFraction || wholeValue < 0 || text.isEmpty())
        return text;
    // Trace of "17.5": 17*1000000 + 500000 = 17500000; adding 5000 and dividing by 10000 gives
    // 1750, printed as "0.1750".
    const qint64 percentMicro = wholeValue * 1000000 + micro;
    const qint64 tenThousandths = (percentMicro + 5000) / 10000;
    return QStringLiteral("%1.%2").arg(tenThousandths / 10000).arg(tenThousandths % 10000, 4, 10, QLatin1Char('0'));
}

bool missesAny(const QStringList& missing, const QStringList& fields, int record)
{
    // Missing entries are a field name joined to the 1-based record number, such as "startInvNo2".
    return std::any_of(fields.begin(), fields.end(),
                       [&](const QString& field) { return missing.contains(field + QString::number(record)); });
}

} // namespace

QList<ReadoutColumn> TaxItemColumns()
{
    return {{QStringLiteral("taxitemNumberNo"), QStringLiteral("税目索引号")},
            {QStringLiteral("itemChineseNameNo"), QStringLiteral("税目中文名称")},
            {QStringLiteral("taxRateNo"), QStringLiteral("税率")},
            {QStringLiteral("itemEnglishNameNo"), QStringLiteral("税目英文名称")}};
}

bool LoadTaxItems(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply)
{
    grid.clearRows();
    const TaxInfoResult info = device.readTaxInfo();
    if (reply)
        *reply = info.reply;
    // On failure, or when the count was not read, the grid stays empty and false is returned.
    if (info.failed() || !info.countRead)
        return false;
    for (const TaxItem& item : info.items) {
        grid.appendReadout({{QStringLiteral("taxitemNumberNo"), item.number},
                            {QStringLiteral("itemChineseNameNo"), item.chineseName},
                            {QStringLiteral("taxRateNo"), rateAsFraction(item.rate)},
                            {QStringLiteral("itemEnglishNameNo"), item.englishName}});
    }
    return true;
}

QList<ReadoutColumn> InvoiceRollColumns()
{
    return {{QStringLiteral("rollNo"), QStringLiteral("卷号")},
            {QStringLiteral("invoiceCodeNo"), QStringLiteral("发票代码")},
            {QStringLiteral("startInvNo"), QStringLiteral("发票起始号码")},
            {QStringLiteral("endInvNo"), QStringLiteral("发票终止号码")}};
}

int LoadInvoiceRolls(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply)
{
    grid.clearRows();
    const DeliverInvResult delivered = device.readDeliveredRolls();
    if (reply)
        *reply = delivered.reply;
    // A failed read or an unread count returns 0 with the grid already empty.
    if (delivered.failed() || !delivered.countRead)
        return 0;
    const QStringList fields{QStringLiteral("invoiceCodeNo"), QStringLiteral("startInvNo"), QStringLiteral("endInvNo")};
    for (int i = 0; i < delivered.rolls.size(); ++i) {
        // Rolls are numbered from 1, matching the suffix of the missing-field names and the shown
        // roll number.
        const int roll = i + 1;
        if (missesAny(delivered.missing, fields, roll))
            return 0;
        const InvoiceRoll& r = delivered.rolls.at(i);
        grid.appendReadout({{QStringLiteral("rollNo"), QString::number(roll)},
                            {QStringLiteral("invoiceCodeNo"), r.invoiceCode},
                            {QStringLiteral("startInvNo"), r.startNo},
                            {QStringLiteral("endInvNo"), r.endNo}});
    }
    // A successful read with no rolls also gives 1 and an empty grid.
    return 1;
}

} // namespace talvane
