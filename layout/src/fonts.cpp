// SPDX-License-Identifier: MIT
#include "layout/fonts.h"

#include <QStringList>

namespace invlayout {

namespace {

// Serif faces stand in for the serif 宋体, sans faces for 黑体; each list falls back to the other kind so that
// a machine with only one of the two packages still prints Chinese.
QStringList serifFaces()
{
    return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("WenQuanYi Zen Hei")};
}

QStringList sansFaces()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("Noto Serif CJK SC")};
}

} // namespace

void installFontSubstitutions()
{
    const auto substitute = [](const char* name, const QStringList& faces) {
        // Replace rather than append, so that calling this again does not grow the list.
        QFont::removeSubstitutions(QString::fromUtf8(name));
        QFont::insertSubstitutions(QString::fromUtf8(name), faces);
    };
    for (const char* name : {"宋体", "SimSun", "新宋体", "NSimSun"})
        substitute(name, serifFaces());
    for (const char* name : {"黑体", "SimHei"})
        substitute(name, sansFaces());
}

QFont printFont(int pointSize) { return QFont(QString::fromUtf8(kPrintFontFamily), pointSize); }

} // namespace invlayout
