// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace talvane {

// One item line as the device record carries it, the texts as the issuing form shows them.
struct RecordLine {
    QString name;
    QString quantity; // empty: "0"
    QString taxItem;  // empty: "0"
    QString amount;
    QString price; // empty: "0"
};

inline constexpr int kInvoiceRecordBytes = 930;
inline constexpr int kInvoiceRecordHeaderBytes = 90;
inline constexpr int kInvoiceRecordLineBytes = 84;
inline constexpr int kInvoiceRecordSlots = 10;

// The invoice record the library's issuing commands take: zero-terminated GBK texts at fixed offsets, a 90-byte
// header (returned invoice's number, the code "00", the payer, the line count) and one 84-byte slot per line,
// packed from the first (name, quantity, tax item, amount, unit price). The item name is padded with blanks to
// 19 bytes. A text that fills its field has its terminator on the next field's first byte, which the next text
// overwrites; a longer text is cut at its field's end. Lines beyond the ten slots are left out.
QByteArray BuildInvoiceRecord(const QString& returnedInvoiceNo, const QString& payer,
                              const std::vector<RecordLine>& lines);

} // namespace talvane
