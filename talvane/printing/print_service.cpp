// SPDX-License-Identifier: MIT
#include "print_service.h"

#include "core/dialog_runner.h"
#include "core/ini_file.h"
#include "core/prompt_service.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinterInfo>

namespace talvane {

namespace {

// Job names carry report names, invoice numbers and the like; none of their characters may reach the path.
QString safeFileStem(const QString& jobName)
{
    // Path separators and the characters that Windows forbids in file names.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString stem;
    for (const QChar c : jobName)
        stem += (c.isNull() || c.category() == QChar::Other_Control || forbidden.contains(c)) ? QLatin1Char('_') : c;
    // Leading dots are stripped so the file is not hidden and cannot be "." or "..". For example,
    // "..." ends up empty and falls back to "print".
    stem = stem.trimmed().left(80);
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    return stem.isEmpty() ? QStringLiteral("print") : stem;
}

bool createNew(const QString& path)
{
    QFile file(path);
    // NewOnly fails if the file already exists, so the check and the reservation happen in one
    // step; the empty file stays on disk as the reservation.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// The system default printer, else the first installed printer, else a null info when none is
// installed.
QPrinterInfo systemDefaultPrinter()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull())
        return info;
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    return printers.isEmpty() ? QPrinterInfo() : printers.first();
}

PrinterResult failed(PrinterResult::Status status, QString message = {})
{
    PrinterResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

} // namespace

// The folder is reread from "config.ini" on each call, trimmed, and turned into an absolute,
// cleaned path.
QString configuredPrintFolder(const QString& programFolder)
{
    const IniFile config(configIniPath(programFolder));
    const QString folder = config.read(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey)).trimmed();
    if (folder.isEmpty())
        return {};
    // A relative folder is taken from where "config.ini" is, which is the program's folder unless installed.
    return QDir::cleanPath(QFileInfo(config.path()).dir().absoluteFilePath(folder));
}

bool printerInstalled(const QString& programFolder)
{
    return !configuredPrintFolder(programFolder).isEmpty() || !QPrinterInfo::availablePrinterNames().isEmpty();
}

// The name is the stem plus the time to the second. Two jobs named Daily in the same second get
// Daily_<time>.pdf and then Daily_<time>_2.pdf; the attempts run up to _999.
QString reservePdfFile(const QString& folder, const QString& jobName)
{
    if (!QDir().mkpath(folder))
        return {};
    const QString stem = safeFileStem(jobName) + QLatin1Char('_') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QDir dir(folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem + QStringLiteral(".pdf") : QStringLiteral("%1_%2.pdf").arg(stem).arg(n);
        const QString path = dir.filePath(name);
        if (createNew(path))
            return path;
        // A failed create with no file present means the folder is refusing new files, not that
        // the name is taken, so no further numbers are tried.
        if (!QFile::exists(path))
            return {}; // not taken, so the folder refuses new files
    }
    // Every name from the unnumbered one through _999 was already taken.
    return {};
}

PrintService::PrintService(QString programFolder, PromptService& prompt, DialogRunner& dialogs)
    : programFolder_(std::move(programFolder)), prompt_(prompt), dialogs_(dialogs)
{
}

QString PrintService::printFolder() const { return configuredPrintFolder(programFolder_); }

bool PrintService::printerInstalled() const { return talvane::printerInstalled(programFolder_); }

bool PrintService::requirePrinter(QWidget* parent, const QString& missingText) const
{
    if (printerInstalled())
        return true;
    prompt_.error(parent, missingText);
    return false;
}

// A print folder overrides any chosen printer: choice and use are ignored then, and no dialog is
// shown.
PrinterResult PrintService::makePrinter(const QString& jobName, QWidget* parent, PrinterChoice choice,
                                        PrintUse use) const
{
    const QString folder = printFolder();
    return folder.isEmpty() ? systemPrinter(jobName, parent, choice, use) : folderPrinter(folder, jobName);
}

namespace {

const char* keyOf(PrintUse use) { return use == PrintUse::Invoice ? kInvoicePrinterKey : kReportPrinterKey; }
QString useName(PrintUse use)
{
    return use == PrintUse::Invoice ? QStringLiteral("发票打印机") : QStringLiteral("报表打印机");
}

} // namespace

QString PrintService::chosenPrinter(PrintUse use) const
{
    return IniFile(configIniPath(programFolder_))
        .read(QString::fromUtf8(kPrintSection), QString::fromUtf8(keyOf(use)))
        .trimmed();
}

// An empty name is written as it is, and chosenPrinter then reads it back as the system default.
bool PrintService::setChosenPrinter(PrintUse use, const QString& printerName) const
{
    return IniFile(configIniPath(programFolder_))
        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(keyOf(use)), printerName.trimmed());
}

// The folder line comes first when a folder is set; the invoice line and the report line follow
// even then, describing the printers.
QStringList PrintService::check() const
{
    QStringList lines;
    if (const QString folder = printFolder(); !folder.isEmpty())
        lines << QStringLiteral("打印目录：%1（所有打印作业写成PDF文件）").arg(QDir::toNativeSeparators(folder));
    // Looked up once and shared by both uses that have no printer chosen.
    const QPrinterInfo fallback = systemDefaultPrinter();
    for (const PrintUse use : {PrintUse::Invoice, PrintUse::Report}) {
        const QString chosen = chosenPrinter(use);
        if (chosen.isEmpty())
            lines << useName(use) + QStringLiteral("：系统默认打印机") +
                         (fallback.isNull() ? QStringLiteral("（没有安装打印机）")
                                            : QStringLiteral("（%1）").arg(fallback.printerName()));
        else
            lines << useName(use) + QStringLiteral("：") + chosen +
                         (QPrinterInfo::printerInfo(chosen).isNull() ? QStringLiteral("（未找到该打印机）")
                                                                     : QString());
    }
    return lines;
}

PrinterResult PrintService::folderPrinter(const QString& folder, const QString& jobName) const
{
    const QString file = reservePdfFile(folder, jobName);
    if (file.isEmpty())
        return failed(PrinterResult::Status::Failed,
                      QStringLiteral("打印目录无法写入：%1").arg(QDir::toNativeSeparators(folder)));
    PrinterResult result;
    result.status = PrinterResult::Status::Ready;
    // Only this path sets pdfFile, which tells the caller the output went to a file.
    result.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    result.printer->setOutputFormat(QPrinter::PdfFormat);
    result.printer->setOutputFileName(file);
    result.printer->setDocName(jobName);
    result.pdfFile = file;
    return result;
}

PrinterResult PrintService::systemPrinter(const QString& jobName, QWidget* parent, PrinterChoice choice,
                                          PrintUse use) const
{
    // A chosen printer that has gone is an error naming it: the job must not land on another printer, which may be
    // loaded with plain paper where the invoice forms belong.
    const QString chosen = chosenPrinter(use);
    // With no printer chosen, the system default or the first installed printer is used instead.
    const QPrinterInfo info = chosen.isEmpty() ? systemDefaultPrinter() : QPrinterInfo::printerInfo(chosen);
    if (!chosen.isEmpty() && info.isNull())
        return failed(PrinterResult::Status::Failed, QStringLiteral("%1不存在：%2").arg(useName(use), chosen));
    // With no printer at all, the result carries no message; the caller decides what to tell the
    // operator.
    if (info.isNull())
        return failed(PrinterResult::Status::NoPrinter);
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid())
        return failed(PrinterResult::Status::Failed, QStringLiteral("打印机无法使用：%1").arg(info.printerName()));
    printer->setDocName(jobName);
    // In the print dialog the operator may switch printers or change settings on the same
    // QPrinter; closing it without accepting gives Cancelled and no printer.
    if (choice == PrinterChoice::Ask) {
        QPrintDialog dialog(printer.get(), parent);
        if (dialogs_.run(dialog) != QDialog::Accepted)
            return failed(PrinterResult::Status::Cancelled);
    }
    PrinterResult result;
    result.status = PrinterResult::Status::Ready;
    result.printer = std::move(printer);
    return result;
}

} // namespace talvane
