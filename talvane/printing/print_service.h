// SPDX-License-Identifier: MIT
#pragma once

#include <QPrinter>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace talvane {

class DialogRunner;
class PromptService;

// "config.ini" beside the program may name a folder in which every print job becomes a PDF file instead of
// going to a printer. Such a folder counts as an installed printer. A relative folder is taken from the
// program's folder.
inline constexpr const char* kPrintSection = "print";
inline constexpr const char* kPrintFolderKey = "folder";
// The printers chosen for each use, by their system names; empty or missing: the system's default printer.
inline constexpr const char* kInvoicePrinterKey = "invoice_printer";
inline constexpr const char* kReportPrinterKey = "report_printer";

// What a job prints: invoices onto the pre-printed forms (often a dot-matrix printer) or reports and lists.
enum class PrintUse { Report, Invoice };

// The print folder named in the program folder's "config.ini" as an absolute path; empty when none is named.
QString configuredPrintFolder(const QString& programFolder);
// A print folder is named, or the system has at least one printer.
bool printerInstalled(const QString& programFolder);

enum class PrinterChoice {
    Default, // the system's default printer
    Ask,     // the operator picks one in the print dialog
};

struct PrinterResult {
    enum class Status {
        Ready,     // printer is set up for the job
        NoPrinter, // neither a print folder nor a printer
        Cancelled, // the operator closed the print dialog
        Failed,    // message says why
    };
    Status status = Status::Failed;
    std::unique_ptr<QPrinter> printer;
    // The PDF file the job will write, when it goes into the print folder.
    QString pdfFile;
    QString message;

    bool ready() const { return status == Status::Ready; }
};

// Where print jobs go: the print folder of "config.ini" when it names one, else the system's printers.
class PrintService {
  public:
    PrintService(QString programFolder, PromptService& prompt, DialogRunner& dialogs);

    const QString& programFolder() const { return programFolder_; }
    // Read at each use, like every setting of "config.ini".
    QString printFolder() const;
    bool printerInstalled() const;
    // For the windows' printer check: shows missingText as an error (e.g. "请先安装打印机") when there is no
    // printer and answers whether there is one.
    bool requirePrinter(QWidget* parent, const QString& missingText) const;

    // A printer for one job at the device's full resolution: the printer chosen for its use, else the system's
    // default. With a print folder the job becomes a new PDF file there, named after the job and the time; no dialog
    // is shown then. jobName is also the spooler's title.
    PrinterResult makePrinter(const QString& jobName, QWidget* parent = nullptr,
                              PrinterChoice choice = PrinterChoice::Default, PrintUse use = PrintUse::Report) const;

    // The printer chosen for a use in "config.ini"; empty for the system's default.
    QString chosenPrinter(PrintUse use) const;
    bool setChosenPrinter(PrintUse use, const QString& printerName) const;
    // Where each use prints, one line each, with any printer that is chosen but missing named as such.
    QStringList check() const;

  private:
    PrinterResult folderPrinter(const QString& folder, const QString& jobName) const;
    PrinterResult systemPrinter(const QString& jobName, QWidget* parent, PrinterChoice choice, PrintUse use) const;

    QString programFolder_;
    PromptService& prompt_;
    DialogRunner& dialogs_;
};

// A new, empty file in folder whose name is made of jobName (path characters replaced) and the current date
// and time, numbered when that name is taken. Creating it reserves the name. Empty when the folder cannot be
// written.
QString reservePdfFile(const QString& folder, const QString& jobName);

} // namespace talvane
