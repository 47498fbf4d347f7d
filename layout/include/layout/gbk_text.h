// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace invlayout {

// Column widths on the printed form count the bytes of the text in GBK: one for an ASCII character, two for a
// Chinese one. A character GBK cannot encode counts as two, the width of the glyph that stands for it.

// The text's width in GBK bytes.
qsizetype gbkWidth(const QString& text);

// The text with blanks added on the right (or left) up to `bytes` GBK bytes; a longer text stays whole.
QString padRightBytes(const QString& text, qsizetype bytes);
QString padLeftBytes(const QString& text, qsizetype bytes);

// One character of a text and the GBK byte at which it starts.
struct GbkCell {
    QString character;
    qsizetype byteOffset = 0;
};
// The characters of the text, each with its starting byte.
std::vector<GbkCell> gbkCells(const QString& text);

// The text cut after at most `bytes` GBK bytes, never inside a character: the head and the rest. The walk goes
// character by character, so it is the same as stepping over GBK lead bytes (a lead byte takes its trail byte
// with it), and a trail byte that looks like ASCII never miscounts.
std::pair<QString, QString> splitAtBytes(const QString& text, qsizetype bytes);

} // namespace invlayout
