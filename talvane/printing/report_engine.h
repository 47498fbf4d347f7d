// SPDX-License-Identifier: MIT
#pragma once

#include "print_service.h"
#include "report.h"

#include <QString>

class QPrinter;
class QWidget;

namespace talvane {

class DialogRunner;
class PromptService;

// The operator's text when a report is to be printed and there is nowhere to print it.
inline constexpr const char* kNoPrinterText = "确认安装打印机!";

struct ReportOutcome {
    enum class Status { Done, Cancelled, Failed };
    Status status = Status::Done;
    // Why it failed, naming the template file where the template is at fault.
    QString message;
    // The PDF file written, when the report went into a file.
    QString pdfFile;

    bool done() const { return status == Status::Done; }
};

// Produces reports: fills the report's template (Mustache HTML in the template folder), lays it out on the
// printer's page with QTextDocument (rows flow onto further pages; a table's <thead> repeats on each page) in
// the print font, and previews, prints or writes it as PDF.
class ReportEngine {
  public:
    ReportEngine(PrintService& printing, PromptService& prompt, DialogRunner& dialogs);

    // "report" in <prefix>/share/talvane when installed, otherwise beside the program.
    static QString defaultTemplateFolder();
    void setTemplateFolder(QString folder) { templateFolder_ = std::move(folder); }
    const QString& templateFolder() const { return templateFolder_; }

    // How a window prints a report: a preview from which the operator prints, or, with a print folder, a PDF
    // file there. Errors are shown through the prompt service.
    void run(QWidget* parent, const Report& report) const;

    ReportResult<QString> html(const Report& report) const;
    ReportOutcome preview(QWidget* parent, const Report& report) const;
    // Straight to the default printer (or the print folder), or to the operator's choice of printer.
    ReportOutcome print(QWidget* parent, const Report& report, PrinterChoice choice = PrinterChoice::Default) const;
    ReportOutcome printTo(const Report& report, QPrinter& printer) const;
    ReportOutcome exportPdf(const Report& report, const QString& pdfFile) const;

  private:
    PrintService& printing_;
    PromptService& prompt_;
    DialogRunner& dialogs_;
    QString templateFolder_;
};

// The report's title: its template's name without folder and extension.
QString reportTitle(const Report& report);

} // namespace talvane
