// SPDX-License-Identifier: MIT
#pragma once

#include "device_facade.h"
#include "grid_roles.h"

#include <QHash>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

namespace talvane {

// One column of a device read-out: the name of the text it shows and its caption.
struct ReadoutColumn {
    QString name;
    QString caption;
    // Money ("0.00") and dates ("yyyy-mm-dd") sort and export as numbers and dates.
    GridKind kind = GridKind::Text;
    int decimals = 2;
};

// One record the device reported, its texts by name; a text the device did not give is absent.
using ReadoutRow = QHash<QString, QString>;

// Reads record `number` of a getter family: for each name, the value of the key name + number as the getter puts it
// into a buffer of bufferBytes, trimmed. A key the getter does not find is left out of the row.
ReadoutRow ReadDeviceRecord(DeviceFacade& device, ElementFamily family, const QStringList& names, int number,
                            int bufferBytes);

// The grid model of a device read-out: rows of named texts under fixed captions. The operator reads, never edits,
// these cells.
class ReadoutModel : public QStandardItemModel {
    Q_OBJECT

  public:
    explicit ReadoutModel(QList<ReadoutColumn> columns, QObject* parent = nullptr);

    const QList<ReadoutColumn>& columns() const { return columns_; }
    // The position of the column called name, or -1.
    int columnOf(const QString& name) const;

    // Removes every row; the captions stay.
    void clearRows();
    // Adds a row and returns its position. A text whose name has no column is not shown; a column whose name the
    // row lacks stays empty.
    int appendReadout(const ReadoutRow& row);
    // The text under the column called name; empty when the row, the column or the cell does not exist.
    QString text(int row, const QString& name) const;

  private:
    QList<ReadoutColumn> columns_;
};

} // namespace talvane
