// SPDX-License-Identifier: MIT
#include "layout/invoice_print_job.h"

#include "layout/gbk_text.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>

namespace invlayout {

namespace {

// Item columns, in GBK bytes.
constexpr qsizetype kNameBytes = 23;
// With the name's 23 bytes, these make 62 bytes per line before any unit. Padding only widens a
// value to its column and never cuts it.
constexpr qsizetype kPriceBytes = 16;
constexpr qsizetype kQuantityBytes = 9;
constexpr qsizetype kAmountBytes = 14;

constexpr qsizetype kSellerNameBytes = 32;
// Twenty code digits in groups of four take 20 characters plus 4 spaces, exactly 24.
constexpr qsizetype kWaterCodeChars = 24;
// These distances are pixels at 180 dpi, and pixelsAt180 rescales them to the device's resolution.
constexpr int kItemizedPitchAt180 = 36;
constexpr int kNameLineGapAt180 = 24;
// A layout without a usable line count spaces its lines as the largest form does.
constexpr int kMostLines = 5;

constexpr int kSmallPoints = 10;
constexpr int kLargePoints = 12;

const QString& fontFamily()
{
    // The family stays 宋体 whatever fonts are installed; installFontSubstitutions maps that name to
    // faces the machine has.
    static const QString family = QStringLiteral("宋体");
    return family;
}

// The paper size of the layout: its horizontal extent is NPaperLength, its vertical one NPaperWidtch. A layout
// without a size (a row whose numbers read as 0) leaves the printer's paper as it is.
void applyPaperSize(QPagedPaintDevice& device, const PrintLayout& layout)
{
    // Both extents are needed. If either is zero or negative, the page size and orientation are
    // left untouched.
    if (layout.NPaperLength <= 0 || layout.NPaperWidtch <= 0)
        return;
    // ExactMatch keeps the layout's own size instead of a nearby standard paper. In portrait, the
    // first size component, NPaperLength, is the page width.
    const QPageSize size(QSizeF(layout.NPaperLength, layout.NPaperWidtch), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageSize(size);
}

// Writes texts with their top-left corner at a device point, in the print font at the size last chosen.
class Writer {
  public:
    explicit Writer(QPainter& painter) : painter_(painter) {}

    void size(int points)
    {
        // Each call builds a new font in which only the point size varies; the family is always
        // fontFamily().
        QFont font(fontFamily());
        font.setPointSize(points);
        painter_.setFont(font);
    }
    void write(QPoint topLeft, const QString& text)
    {
        // drawText places text on its baseline, and adding the ascent makes the given point the
        // top of the text, which is what layout positions measure.
        painter_.drawText(topLeft.x(), topLeft.y() + painter_.fontMetrics().ascent(), text);
    }
    // The item columns are padded in bytes for 宋体, which gives every single-byte character half the width of a
    // Chinese one. The face standing in for it may set Latin letters and digits narrower, which would shift every
    // column after the name; so each character goes into its own cell of half a Chinese character's width.
    void writeInCells(QPoint topLeft, const QString& text)
    {
        // Measured against the device, so the cell width is in the same pixels as the positions.
        const QFontMetricsF metrics(painter_.font(), painter_.device());
        const qreal cell = metrics.horizontalAdvance(QChar(0x4E2D)) / 2;
        const qreal baseline = topLeft.y() + metrics.ascent();
        for (const GbkCell& c : gbkCells(text)) {
            // Spaces are not drawn; their byte offsets only push later characters to the right.
            // For "A中B" the characters land 0, 1 and 3 cells from the left.
            if (c.character != u" ")
                painter_.drawText(QPointF(topLeft.x() + static_cast<qreal>(c.byteOffset) * cell, baseline),
                                  c.character);
        }
    }

  private:
    QPainter& painter_;
};

QString taxNoText(const InvoicePrint& invoice) { return invoice.training ? QString(20, u'*') : invoice.sellerTaxNo; }

QString waterCodeText(const InvoicePrint& invoice)
{
    return invoice.training ? invoice.waterCode + QStringLiteral("不能报销") : groupedWaterCode(invoice.waterCode);
}

QString capitalsText(const InvoicePrint& invoice)
{
    return invoice.returnInvoice ? QStringLiteral("(退)") + invoice.capitals : invoice.capitals;
}

QString sumText(const InvoicePrint& invoice)
{
    const QString sign = invoice.returnInvoice ? QStringLiteral("-") : QString();
    const QString currency = invoice.kind == InvoiceKind::Normal ? QStringLiteral("(￥)") : QStringLiteral("￥");
    return currency + sign + invoice.sum;
}

// The taxpayer number is set in 12 points only on a real invoice; in training its stars stay at
// the payer's 10 points. The issue time is cut to its first 10 characters, so "2024-03-05 10:30"
// prints as the date alone.
void writeHeader(Writer& out, const PrintGeometry& g, const PrintLayout& l, const InvoicePrint& invoice)
{
    out.size(kSmallPoints);
    out.write(g.at(l.NCustomerNameX, l.NCustomerNameY), invoice.payer.trimmed());
    out.write(g.at(l.NdateX, l.NdateY), invoice.issueTime.left(10));
    if (!invoice.training)
        out.size(kLargePoints);
    out.write(g.at(l.NTaxplayerNoX, l.NTaxplayerNoY), taxNoText(invoice));
    out.size(kSmallPoints);
    out.write(g.at(l.NWaterMarkNoX, l.NWaterMarkNoY), waterCodeText(invoice));
    out.size(kLargePoints);
    out.write(g.at(l.NMachineRegNoX, l.NMachineRegNoY), invoice.machineNo);
    out.write(g.at(l.NPrintTicktNoX, l.NPrintTicktNoY), invoice.invoiceNo);
}

void writeLines(Writer& out, const PrintGeometry& g, const PrintLayout& l, const InvoicePrint& invoice)
{
    out.size(kSmallPoints);
    const QPoint first = g.at(l.NProdServName1X, l.NProdServName1Y);
    int k = 0;
    for (const InvoicePrintLine& line : invoice.lines) {
        // The row wraps at g.lines, which printGeometry keeps at 1 or more. With four rows, a
        // fifth item goes back onto the first row's position.
        const int place = k++ % g.lines;
        out.writeInCells(first + QPoint(0, place * g.itemPitch), itemLineText(invoice.kind, line));
    }
}

void writeFooter(Writer& out, const PrintGeometry& g, const PrintLayout& l, const InvoicePrint& invoice)
{
    out.size(kLargePoints);
    out.write(g.at(l.NCapitalizationSumX, l.NCapitalizationSumY), capitalsText(invoice));
    out.write(g.at(l.NTotalSumX, l.NTotalSumY), sumText(invoice));
    out.size(kSmallPoints);
    out.write(g.at(l.NVoiceHumanNameX, l.NVoiceHumanNameY), invoice.operatorName);
    // The operator's name goes into both the drawer's box and the payee's box.
    out.write(g.at(l.NGatheringHumanNameX, l.NGatheringHumanNameY), invoice.operatorName);
    const QPoint name = g.at(l.NnameX, l.NnameY);
    // Training prints six stars and no seller name, so there is no second name line.
    if (invoice.training) {
        out.write(name, QStringLiteral("******"));
        return;
    }
    const auto [head, rest] = sellerNameLines(invoice.sellerName.trimmed());
    out.write(name, head);
    // The second line sits nameLineGap pixels below the first; for a short name its text is empty.
    out.write(name + QPoint(0, g.nameLineGap), rest);
}

// Only a blank text or exactly "0" counts, so "0.00" still prints price and quantity.
bool isZeroOrEmpty(const QString& quantity) { return quantity.trimmed().isEmpty() || quantity.trimmed() == u"0"; }

} // namespace

// Integer division rounds down: 24 pixels at 200 dpi become 4800 / 180 = 26.
int pixelsAt180(int pixels, int dpi) { return pixels * dpi / 180; }

PrintGeometry printGeometry(const QPagedPaintDevice& device, const PrintLayout& layout, InvoiceKind kind)
{
    const int dpiX = device.logicalDpiX();
    const int dpiY = device.logicalDpiY();
    // Across in horizontal pixels, down in vertical ones: a printer's two resolutions may differ.
    const QPageLayout page = device.pageLayout();
    const QRect paperAcross = page.fullRectPixels(dpiX);
    const QRect printableAcross = page.paintRectPixels(dpiX);
    const QRect paperDown = page.fullRectPixels(dpiY);
    const QRect printableDown = page.paintRectPixels(dpiY);

    PrintGeometry g;
    // A millimetre is taken as a 25th of an inch in whole pixels: 180 dpi gives 7, 300 gives 12
    // and 200 gives 8.
    g.kx = dpiX / 25;
    g.ky = dpiY / 25;
    // Half the unprintable width and height, which takes equal margins on opposite sides back out;
    // 10 mm margins at 180 dpi give about 71 pixels.
    g.ox = (paperAcross.width() - printableAcross.width()) / 2;
    // weitiao is whole millimetres taken off the vertical offset, and a positive value moves every
    // printed value down by that many millimetres.
    g.oy = (paperDown.height() - printableDown.height()) / 2 - layout.weitiao * g.ky;
    g.lines = layout.NPrintLines >= 1 ? layout.NPrintLines : kMostLines;
    // Normal invoices share the detail height among the rows, multiplying before dividing: 7 × 20
    // / 4 = 35 at 180 dpi. Itemized ones use a fixed 36 pixels at 180 dpi.
    g.itemPitch = kind == InvoiceKind::Normal ? g.ky * layout.NPrintDetailHeight / g.lines
                                              : pixelsAt180(kItemizedPitchAt180, dpiY);
    g.nameLineGap = pixelsAt180(kNameLineGapAt180, dpiY);
    return g;
}

QString itemLineText(InvoiceKind kind, const InvoicePrintLine& line)
{
    // Itemized lines print price and amount with two decimals and leave the name and quantity
    // untrimmed. They add the trimmed unit, unpadded, between quantity and amount.
    if (kind == InvoiceKind::Itemized) {
        return padRightBytes(line.name, kNameBytes) + padLeftBytes(twoDecimals(line.price), kPriceBytes) +
               padLeftBytes(line.quantity, kQuantityBytes) + line.unit.trimmed() +
               padLeftBytes(twoDecimals(line.amount), kAmountBytes);
    }
    // A line without a quantity prints its name and amount only; the issuing form clears its boxes the same way.
    const bool bare = isZeroOrEmpty(line.quantity);
    return padRightBytes(line.name.trimmed(), kNameBytes) +
           padLeftBytes(bare ? QString() : line.price.trimmed(), kPriceBytes) +
           padLeftBytes(bare ? QString() : line.quantity.trimmed(), kQuantityBytes) +
           padLeftBytes(line.amount.trimmed(), kAmountBytes);
}

QString groupedWaterCode(const QString& code)
{
    QString grouped;
    // Each group of four after the first is preceded by a space: "123456" gives "1234 56", and an
    // empty code gives an empty text.
    for (qsizetype i = 0; i < code.size(); i += 4) {
        if (i > 0)
            grouped += u' ';
        grouped += code.mid(i, 4);
    }
    // A 25-character code is cut back to its first five groups.
    return grouped.left(kWaterCodeChars);
}

std::pair<QString, QString> sellerNameLines(const QString& name)
{
    // Under 32 bytes the name stays on one line. At exactly 32 it goes through splitAtBytes, which
    // keeps it whole and gives an empty second line.
    if (gbkWidth(name) < kSellerNameBytes)
        return {name, QString()};
    return splitAtBytes(name, kSellerNameBytes);
}

QString twoDecimals(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("0.00");
    // An optional sign, digits, then an optional point and digits, so "5.", ".5" and "-3" all
    // match.
    static const QRegularExpression number(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch match = number.match(trimmed);
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    // A text that is not a number is printed as given, trimmed. So is one with more than 15 whole
    // digits, which keeps the value in cents within a qint64.
    if (!match.hasMatch() || (whole.isEmpty() && fraction.isEmpty()) || whole.size() > 15)
        return trimmed;
    qint64 cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // Takes the first two fraction digits, padded with zeros: ".5" gives 50 cents.
    cents += (fraction + QStringLiteral("00")).left(2).toLongLong();
    // Only the third decimal rounds, half up in magnitude. "12.345" gives 1235 cents; "-1.005"
    // gives 101 and prints "-1.01"; "0.999" becomes "1.00".
    if (fraction.size() > 2 && fraction.at(2) >= u'5')
        ++cents;
    // A negative value that rounds to zero cents loses its sign, so "-0.001" prints "0.00".
    const QString sign = match.captured(1) == u"-" && cents != 0 ? QStringLiteral("-") : QString();
    return QStringLiteral("%1%2.%3").arg(sign).arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QString> printInvoice(QPagedPaintDevice& device, const PrintLayout& layout, const InvoicePrint& invoice)
{
    // The paper size is set before the geometry is computed, because the offsets come from the
    // device's page layout.
    applyPaperSize(device, layout);
    const PrintGeometry geometry = printGeometry(device, layout, invoice.kind);
    QPainter painter;
    if (!painter.begin(&device))
        return QStringLiteral("打印机无法开始打印");
    Writer out(painter);
    writeHeader(out, geometry, layout, invoice);
    writeLines(out, geometry, layout, invoice);
    writeFooter(out, geometry, layout, invoice);
    if (!painter.end())
        return QStringLiteral("打印机未能完成打印");
    return std::nullopt;
}

} // namespace invlayout
