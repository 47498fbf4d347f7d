// SPDX-License-Identifier: MIT
#pragma once

#include "layout/print_layout.h"

#include <QPoint>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QPagedPaintDevice;

namespace invlayout {

// The two issuing forms print the same job; they differ in the item lines and the currency texts.
enum class InvoiceKind { Normal, Itemized };

struct InvoicePrintLine {
    QString name;
    QString quantity;
    QString unit;
    QString price;
    QString amount;
};

// Everything one invoice prints, as the issuing form and the seller's data give it.
struct InvoicePrint {
    InvoiceKind kind = InvoiceKind::Normal;
    bool training = false;
    bool returnInvoice = false;
    QString payer;
    QString issueTime; // its first ten characters (the date) print
    QString sellerTaxNo;
    QString waterCode; // the tax-control code as the device gave it
    QString machineNo;
    QString invoiceNo;
    QString capitals; // the total in capital numerals
    QString sum;      // the total as "0.00"
    QString operatorName;
    QString sellerName;
    std::vector<InvoicePrintLine> lines; // the used lines, in order
};

// How layout millimetres become device pixels on one printer. A layout millimetre is 1/25 inch, the pixels per
// millimetre are truncated to whole pixels, and the offsets turn a paper position into a position in the printable
// area (whose origin the painter uses).
struct PrintGeometry {
    int kx = 0;          // horizontal device pixels per layout millimetre
    int ky = 0;          // vertical ones
    int ox = 0;          // left offset
    int oy = 0;          // top offset, less the layout's fine adjustment
    int lines = 1;       // item lines on one form
    int itemPitch = 0;   // between item lines
    int nameLineGap = 0; // from the first seller-name line to the second

    QPoint at(int xMillimetres, int yMillimetres) const { return {xMillimetres * kx - ox, yMillimetres * ky - oy}; }
};

// The fixed distances of the job (the itemized form's item pitch, the seller name's second line) were set for a
// 180-pixels-per-inch printer; on any other printer they keep their length on paper.
int pixelsAt180(int pixels, int dpi);

// The geometry of the device as it is set up now (paper size already applied).
PrintGeometry printGeometry(const QPagedPaintDevice& device, const PrintLayout& layout, InvoiceKind kind);

// The texts of the job, exposed so that they can be checked without a printer.
QString itemLineText(InvoiceKind kind, const InvoicePrintLine& line);
// "1234 5678 ..." cut to 24 characters.
QString groupedWaterCode(const QString& code);
// The seller name as two lines: cut after 32 GBK bytes (31 when the 32nd would split a character) when it is at
// least 32 bytes long; otherwise the whole name and an empty second line.
std::pair<QString, QString> sellerNameLines(const QString& name);
// A decimal text with two decimals, rounded half away from zero; empty counts as 0. Text that is no decimal
// number stays as it is.
QString twoDecimals(const QString& text);

// Sets the paper size from the layout and prints the invoice as one page onto the device. Returns an error text
// when the device could not take the page, nothing when it was handed over.
std::optional<QString> printInvoice(QPagedPaintDevice& device, const PrintLayout& layout, const InvoicePrint& invoice);

} // namespace invlayout
