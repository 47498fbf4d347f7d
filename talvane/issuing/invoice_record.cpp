// SPDX-License-Identifier: MIT
#include "invoice_record.h"

#include "core/gbk.h"

#include <algorithm>
#include <cstring>

namespace talvane {

namespace {

// The text's GBK bytes and its terminator at `offset`, never beyond the field's own bytes plus the terminator's
// one byte of overlap, nor beyond the record.
void writeText(QByteArray& record, int offset, int fieldBytes, const QString& text)
{
    const QByteArray bytes = gbkPrefix(toGbk(text), fieldBytes);
    const qsizetype room = record.size() - offset;
    const qsizetype n = std::min<qsizetype>(bytes.size(), room);
    std::memcpy(record.data() + offset, bytes.constData(), static_cast<std::size_t>(n));
    if (n < room)
        record[offset + n] = '\0';
}

QString orZero(const QString& text) { return text.isEmpty() ? QStringLiteral("0") : text; }

} // namespace

QByteArray BuildInvoiceRecord(const QString& returnedInvoiceNo, const QString& payer,
                              const std::vector<RecordLine>& lines)
{
    QByteArray record(kInvoiceRecordBytes, '\0');
    writeText(record, 0, 20, returnedInvoiceNo.trimmed());
    writeText(record, 20, 10, QStringLiteral("00"));
    writeText(record, 30, 40, payer);
    const int count = std::min<int>(static_cast<int>(lines.size()), kInvoiceRecordSlots);
    for (int k = 0; k < count; ++k) {
        const RecordLine& line = lines[static_cast<std::size_t>(k)];
        const int slot = kInvoiceRecordHeaderBytes + kInvoiceRecordLineBytes * k;
        writeText(record, slot, 20, PadRight(line.name, QStringLiteral(" "), 18));
        writeText(record, slot + 20, 20, orZero(line.quantity));
        writeText(record, slot + 40, 4, orZero(line.taxItem));
        writeText(record, slot + 44, 20, line.amount);
        writeText(record, slot + 64, 20, orZero(line.price));
    }
    // Written last: it overwrites the terminator of a payer that fills its 40 bytes.
    writeText(record, 70, 20, QString::number(count));
    return record;
}

} // namespace talvane
