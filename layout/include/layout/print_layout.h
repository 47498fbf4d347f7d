// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <span>

namespace invlayout {

// One print layout: where each invoice value goes on the pre-printed form, in whole millimetres from the paper's
// top-left corner, the size of the form and how its item lines are spaced. The members carry the names of the
// table columns, so that the code reads like the tables.
struct PrintLayout {
    QString UPrintNo;     // row key, a braced upper-case GUID
    QString SInvoiceName; // the layout's name; rows are addressed by it
    int NPaperWidtch = 0; // vertical extent of the form (its height, despite the name)
    int NPaperLength = 0; // horizontal extent of the form
    int NPaperFont = 8;   // the designer's font size; printing does not use it
    int NCustomerNameX = 0;
    int NCustomerNameY = 0;
    int NdateX = 0;
    int NdateY = 0;
    int NTaxplayerNoX = 0;
    int NTaxplayerNoY = 0;
    int NWaterMarkNoX = 0;
    int NWaterMarkNoY = 0;
    int NMachineRegNoX = 0;
    int NMachineRegNoY = 0;
    int NPrintTicktNoX = 0;
    int NPrintTicktNoY = 0;
    int NCapitalizationSumX = 0;
    int NCapitalizationSumY = 0;
    int NTotalSumX = 0;
    int NTotalSumY = 0;
    int NVoiceHumanNameX = 0;
    int NVoiceHumanNameY = 0;
    int NGatheringHumanNameX = 0;
    int NGatheringHumanNameY = 0;
    int NProdServName1X = 0; // top-left corner of the first item line
    int NProdServName1Y = 0;
    int NPrintLines = 0;        // item lines on one form
    int NPrintDetailWidth = 0;  // width of the item area; printing does not use it
    int NPrintDetailHeight = 0; // height of the item area; the normal form spaces its item lines by it
    int NnameX = 0;             // the seller's name
    int NnameY = 0;
    int weitiao = 0; // vertical fine adjustment added to every Y; negative moves the print up

    bool operator==(const PrintLayout&) const = default;
};

// A whole-number column of the layout tables and the member that holds it.
struct LayoutNumberColumn {
    const char* name;
    int PrintLayout::*member;
};

// The 31 whole-number columns (3 to 33), in table order.
std::span<const LayoutNumberColumn> layoutNumberColumns();
// All 33 column names in table order: UPrintNo, SInvoiceName, then the whole-number columns.
QStringList layoutColumnNames();

// A column value as a whole number: integers as they are, a real or a text only when it holds a whole number.
// None for NULL, an empty text, a fraction or anything else.
std::optional<int> wholeNumber(const QVariant& value);

// The layout held by one row of either layout table. Columns are found by name whatever their letter case (an
// engine may fold unquoted names to lower case); a number column that is missing, NULL or not a whole number
// reads as 0.
PrintLayout layoutFromRecord(const QSqlRecord& record);

} // namespace invlayout
