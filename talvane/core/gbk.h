#pragma once

#include <QByteArray>
#include <QString>

namespace talvane {

// The device speaks GBK; the rest of the program holds QString. Conversion happens only at the device boundary.
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// Length of the text in GBK bytes: every byte limit of a field is counted this way.
qsizetype gbkLength(const QString& text);

// The first n bytes of a GBK text, never ending in half a character.
QByteArray gbkPrefix(const QByteArray& bytes, qsizetype n);

} // namespace talvane
