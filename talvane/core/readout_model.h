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

// The tax item grid: "taxitemNumberNo" (税目索引号), "itemChineseNameNo" (税目中文名称), "taxRateNo" (税率, a fraction
// "0.0000"), "itemEnglishNameNo" (税目英文名称).
QList<ReadoutColumn> TaxItemColumns();
// Replaces the rows with the device's tax items; false when the tax information cannot be read. The grid is
// emptied before the device is asked, so that after a failed read no earlier item looks current. A value the
// device does not give leaves its cell empty.
bool LoadTaxItems(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply = nullptr);

// The roll grid: "rollNo" (卷号), "invoiceCodeNo" (发票代码), "startInvNo" (发票起始号码), "endInvNo" (发票终止号码).
QList<ReadoutColumn> InvoiceRollColumns();
// Replaces the rows with the invoice rolls the device has distributed; 1 when every listed roll was read, else 0.
// The grid is emptied before the device is asked, so that after a failure no earlier roll looks current; the list
// ends before the first roll that cannot be read whole.
int LoadInvoiceRolls(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply = nullptr);

} // namespace talvane
