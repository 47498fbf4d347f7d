// SPDX-License-Identifier: MIT
#include "report_engine.h"

#include "core/dialog_runner.h"
#include "core/prompt_service.h"
#include "fonts.h"
#include "install_layout.h"
#include "report_template.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>
#include <memory>

namespace talvane {

namespace {

// Point size of the default font that every laid-out report starts from.
constexpr int kReportPointSize = 10;

// A Failed outcome with its message and no PDF file; every error path in this file returns this
// shape.
ReportOutcome failure(QString message) { return {ReportOutcome::Status::Failed, std::move(message), {}}; }

// Builds the page from rendered HTML with the print font as default and the report title as
// document title. Each image is registered with its map key as URL, so that <img src="chart">
// finds the image stored as "chart".
std::unique_ptr<QTextDocument> layoutDocument(const QString& html, const Report& report)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(printFont(kReportPointSize));
    document->setMetaInformation(QTextDocument::DocumentTitle, reportTitle(report));
    for (auto it = report.images.cbegin(); it != report.images.cend(); ++it)
        document->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    document->setHtml(html);
    return document;
}

// QTextDocument::print reports nothing; a printer in error or a PDF file left empty shows that it failed.
ReportOutcome printDocument(const QTextDocument& document, QPrinter& printer)
{
    document.print(&printer);
    // Read right after printing. For PDF output the file's size is checked as well, and a missing
    // file also measures zero bytes.
    const bool failed = printer.printerState() == QPrinter::Error;
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const QString file = printer.outputFileName();
        if (failed || QFileInfo(file).size() == 0)
            return failure(QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(file)));
        // A PDF that was written comes back with its path.
        return {ReportOutcome::Status::Done, {}, file};
    }
    if (failed)
        return failure(QStringLiteral("打印失败：%1").arg(printer.printerName()));
    // A default outcome is Done with neither message nor file.
    return {};
}

// Called only for a printer result that is not ready. A cancelled choice becomes Cancelled with no
// message, so run shows nothing. Any status other than these two keeps the print service's own
// message.
ReportOutcome fromPrinterResult(const PrinterResult& result)
{
    switch (result.status) {
    case PrinterResult::Status::NoPrinter:
        return failure(QString::fromUtf8(kNoPrinterText));
    case PrinterResult::Status::Cancelled:
        return {ReportOutcome::Status::Cancelled, {}, {}};
    default:
        return failure(result.message);
    }
}

} // namespace

// Falls back to the raw template name when it is no valid report name: "\report\x.rav" gives "x",
// while an empty name gives an empty title.
QString reportTitle(const Report& report) { return reportBaseName(report.templateName).value_or(report.templateName); }

// The three services are held by reference and must outlive the engine.
ReportEngine::ReportEngine(PrintService& printing, PromptService& prompt, DialogRunner& dialogs)
    : printing_(printing), prompt_(prompt), dialogs_(dialogs), templateFolder_(defaultTemplateFolder())
{
}

QString ReportEngine::defaultTemplateFolder()
{
    return taldb::dataFilePath(QCoreApplication::applicationDirPath(), QStringLiteral("report"));
}

void ReportEngine::run(QWidget* parent, const Report& report) const
{
    // An empty print folder means a preview; otherwise print with the default choice. Only a
    // Failed outcome reaches the operator, and Cancelled stays silent.
    const ReportOutcome outcome = printing_.printFolder().isEmpty() ? preview(parent, report) : print(parent, report);
    if (outcome.status == ReportOutcome::Status::Failed)
        prompt_.error(parent, outcome.message);
}

ReportResult<QString> ReportEngine::html(const Report& report) const
{
    // The templates object is built on each call from the current folder, so setTemplateFolder
    // takes effect on the next report.
    const ReportTemplates templates(templateFolder_);
    const ReportResult<QString> text = templates.load(report.templateName);
    if (!text)
        return ReportError{text.error()};
    // The resolved file path goes along so that a syntax error names the file.
    return renderHtml(*text, templates.filePath(report.templateName), report);
}

ReportOutcome ReportEngine::preview(QWidget* parent, const Report& report) const
{
    const ReportResult<QString> page = html(report);
    if (!page)
        return failure(page.error());
    const QString title = reportTitle(report);
    const auto document = layoutDocument(*page, report);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("reportPreview"));
    dialog.setWindowTitle(QStringLiteral("打印预览 - %1").arg(title));
    dialog.resize(1000, 760);
    // The lambda holds the document by reference. The document is declared before the printer and
    // the dialog, so it outlives both and is still there whenever the preview repaints.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&document](QPrinter* target) { document->print(target); });
    dialogs_.run(dialog);
    // Done once the preview closes, whether or not the operator printed from it.
    return {};
}

ReportOutcome ReportEngine::print(QWidget* parent, const Report& report, PrinterChoice choice) const
{
    // The template first: a broken one must not cost a printer dialog or leave an empty file behind.
    const ReportResult<QString> page = html(report);
    if (!page)
        return failure(page.error());
    // A printer is asked for only now, after the template has rendered.
    const PrinterResult target = printing_.makePrinter(reportTitle(report), parent, choice);
    if (!target.ready())
        return fromPrinterResult(target);
    const ReportOutcome outcome = printDocument(*layoutDocument(*page, report), *target.printer);
    // A PDF file the print service prepared is removed when printing did not finish, so no empty
    // or partial file stays behind.
    if (!outcome.done() && !target.pdfFile.isEmpty())
        QFile::remove(target.pdfFile);
    return outcome;
}

// Prints onto a printer the caller set up, with no dialog and no file cleanup.
ReportOutcome ReportEngine::printTo(const Report& report, QPrinter& printer) const
{
    const ReportResult<QString> page = html(report);
    if (!page)
        return failure(page.error());
    return printDocument(*layoutDocument(*page, report), printer);
}

ReportOutcome ReportEngine::exportPdf(const Report& report, const QString& pdfFile) const
{
    const ReportResult<QString> page = html(report);
    if (!page)
        return failure(page.error());
    // An old file of that name would pass for the new one if writing failed.
    if (QFileInfo::exists(pdfFile) && !QFile::remove(pdfFile))
        return failure(QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(pdfFile)));
    // The same resolution as the preview, writing PDF to the given path. printDocument then checks
    // that the file is not empty.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFile);
    printer.setDocName(reportTitle(report));
    return printDocument(*layoutDocument(*page, report), printer);
}

} // namespace talvane
