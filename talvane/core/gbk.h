// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace talvane {

// The device speaks GBK; the rest of the program holds QString. Conversion happens only at the device boundary.
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// The GBK bytes of the text, or none when some character has no GBK form (toGbk would put "?" in its place).
std::optional<QByteArray> toGbkExact(const QString& text);

// Length of the text in GBK bytes: every byte limit of a field is counted this way.
qsizetype gbkLength(const QString& text);

// The first n bytes of a GBK text, never ending in half a character.
QByteArray gbkPrefix(const QByteArray& bytes, qsizetype n);

// Pads a text of at most width GBK bytes with (width - length + 1) copies of pad; a longer text is unchanged.
QString PadRight(const QString& text, const QString& pad, int width);
QString PadLeft(const QString& text, const QString& pad, int width);

} // namespace talvane
