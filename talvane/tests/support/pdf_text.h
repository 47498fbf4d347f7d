// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace talvane::fixtures {

// The text of a PDF as poppler's pdftotext lays it out; pdftotext may answer CJK compatibility radicals (⾦ for
// 金), so the text comes in NFKC, and so should what it is compared with.
inline QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The PDFs of a print folder whose names start with the prefix (a print job is named after its invoice), oldest
// name first.
inline QStringList printedFiles(const QString& folder, const QString& prefix)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList({prefix + QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(name);
    return files;
}

} // namespace talvane::fixtures
