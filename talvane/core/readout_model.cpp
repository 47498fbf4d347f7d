// SPDX-License-Identifier: MIT
#include "readout_model.h"

#include "grid_kit.h"

namespace talvane {

ReadoutRow ReadDeviceRecord(DeviceFacade& device, ElementFamily family, const QStringList& names, int number,
                            int bufferBytes)
{
    ReadoutRow row;
    const QString suffix = QString::number(number);
    for (const QString& name : names) {
        if (const auto value = device.element(family, name + suffix, bufferBytes))
            row.insert(name, value->trimmed());
    }
    return row;
}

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
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

void ReadoutModel::clearRows() { removeRows(0, rowCount()); }

int ReadoutModel::appendReadout(const ReadoutRow& row)
{
    QList<QStandardItem*> items;
    for (const ReadoutColumn& column : columns_) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        if (const auto it = row.constFind(column.name); it != row.cend())
            item->setText(*it);
        setGridRoles(*item, column.kind, column.decimals);
        items << item;
    }
    appendRow(items);
    return rowCount() - 1;
}

QString ReadoutModel::text(int row, const QString& name) const
{
    const int column = columnOf(name);
    const QStandardItem* cell = column < 0 ? nullptr : item(row, column);
    return cell ? cell->text() : QString();
}

} // namespace talvane
