// SPDX-License-Identifier: MIT
#pragma once

// Test support: the words of a PDF page with their boxes in points, as `pdftotext -bbox` finds them.

#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace pdfwords {

struct Word {
    QString text; // NFKC: pdftotext may answer CJK compatibility radicals
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
};

inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString unescape(QString text)
{
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// NFKC, and the few CJK radicals that pdftotext answers and NFKC leaves alone (⻆ for 角).
inline QString comparable(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC).replace(QChar(0x2EC6), QChar(0x89D2));
}

// Every word of the file, in reading order.
inline QList<Word> words(const QString& pdf)
{
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    const QString xhtml = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                                QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    for (auto it = word.globalMatch(xhtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out << Word{comparable(unescape(m.captured(5))), m.captured(1).toDouble(), m.captured(2).toDouble(),
                    m.captured(3).toDouble(), m.captured(4).toDouble()};
    }
    return out;
}

// The first word with this text; a word with empty text and zero box when there is none (the test fails).
inline Word find(const QList<Word>& all, const QString& text)
{
    const QString wanted = comparable(text);
    for (const Word& w : all) {
        if (w.text == wanted)
            return w;
    }
    QStringList found;
    for (const Word& w : all)
        found << w.text;
    ADD_FAILURE() << "no word \"" << text.toStdString()
                  << "\" in the PDF, only: " << found.join(QStringLiteral(" | ")).toStdString();
    return {};
}

inline bool contains(const QList<Word>& all, const QString& text)
{
    const QString wanted = comparable(text);
    for (const Word& w : all) {
        if (w.text == wanted)
            return true;
    }
    return false;
}

// The tops of the words that begin at x (within a tenth of a point), top to bottom.
inline QList<double> rowsStartingAt(const QList<Word>& all, double x)
{
    QList<double> tops;
    for (const Word& w : all) {
        if (std::abs(w.xMin - x) < 0.1)
            tops << w.yMin;
    }
    std::sort(tops.begin(), tops.end());
    return tops;
}

// The text of one printed row whose characters sit in cells `cell` points wide from `x` on (a Chinese character
// takes two): each word goes to the cell its left edge is in, and blanks fill the cells between words.
inline QString rowInCells(const QList<Word>& all, double top, double x, double cell)
{
    QList<Word> row;
    for (const Word& w : all) {
        if (std::abs(w.yMin - top) < 0.1)
            row << w;
    }
    std::sort(row.begin(), row.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
    QString text;
    qsizetype cells = 0;
    for (const Word& w : row) {
        const auto at = static_cast<qsizetype>(std::lround((w.xMin - x) / cell));
        if (at > cells) {
            text += QString(at - cells, QLatin1Char(' '));
            cells = at;
        }
        for (const QChar c : w.text)
            cells += c.unicode() < 0x80 ? 1 : 2;
        text += w.text;
    }
    return text;
}

// The page size in points, from pdfinfo.
inline QSizeF pageSize(const QString& pdf)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace pdfwords
