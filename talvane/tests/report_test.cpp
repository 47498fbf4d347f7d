// SPDX-License-Identifier: MIT
#include "core/dialog_runner.h"
#include "core/ini_file.h"
#include "fakes.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "printing/printer_settings_form.h"
#include "printing/report_engine.h"
#include "printing/report_template.h"
#include "window_driver.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace talvane;

// Folder holding the template fixtures, taken from the REPORT_FIXTURES macro; SetUp points the
// engine here, and the single tests copy from it.
const QString kFixtures = QStringLiteral(REPORT_FIXTURES);
// Mixes characters that are special in markup (&, <, >, both quotes) with CJK text, so a render
// that escapes twice or drops characters shows up as a mismatch in the extracted PDF text.
const QString kTricky = QStringLiteral("A&B <公司> \"金\" 'x' 宋体");

// pdftotext may answer CJK compatibility radicals (⾦ for 金): compare in NFKC.
QString nfkc(const QString& text) { return text.normalized(QString::NormalizationForm_KC); }

// Runs an external tool and returns its standard output as UTF-8. A start failure, a run longer
// than 30 seconds or a nonzero exit code records a non-fatal test failure with the tool's stderr
// and returns an empty string, so the calling test goes on and its own checks fail against that
// empty text.
QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The trailing "-" makes pdftotext write to standard output; the result is NFKC-normalized, so
// every expected string compared with it must pass through nfkc too.
QString pdfText(const QString& pdf)
{
    return nfkc(toolOutput(QStringLiteral("pdftotext"),
                           {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

// Reads the count from the "Pages:" line of pdfinfo; when the tool fails its output is empty,
// nothing matches and -1 comes back, which fails any page comparison.
int pdfPages(const QString& pdf)
{
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Shows each dialog without a nested event loop and lets the test look into it.
class InspectingDialogs final : public DialogRunner {
  public:
    // Object names of the dialogs passed to run, in call order.
    QStringList shown;
    // Optional callback called while each dialog is visible; left empty, dialogs are only
    // recorded.
    std::function<void(QDialog&)> inspect;

    // Showing before inspect lets the callback read the widgets as laid out on screen; answering
    // Rejected without an event loop makes every dialog look cancelled to the code under test, and
    // the call returns at once.
    int run(QDialog& dialog) override
    {
        shown << dialog.objectName();
        dialog.show();
        if (inspect)
            inspect(dialog);
        dialog.hide();
        return QDialog::Rejected;
    }
};

// Builds a report for the 测试报表 template with three fixed parameters and the given number of rows;
// row i has no zero-padded to three digits, name 第i行 and amount i.25, except that row 1 takes
// firstName as its name. With rows = 0 the report has no rows.
Report itemsReport(int rows, const QString& firstName = QStringLiteral("商品"))
{
    Report report;
    report.templateName = QStringLiteral("\\report\\测试报表.rav");
    report.parameters = {{QStringLiteral("stat_date"), QStringLiteral("2024-03-05")},
                         {QStringLiteral("machineno"), QStringLiteral("123456789012")},
                         {QStringLiteral("user_name"), QStringLiteral("张三")}};
    report.connection = QStringLiteral("items");
    for (int i = 1; i <= rows; ++i) {
        // Width 3, base 10, fill '0': i = 7 gives "007", i = 150 gives "150".
        report.rows.push_back({{QStringLiteral("no"), QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'))},
                               {QStringLiteral("name"), i == 1 ? firstName : QStringLiteral("第%1行").arg(i)},
                               {QStringLiteral("amount"), QStringLiteral("%1.25").arg(i)}});
    }
    return report;
}

class ReportTest : public ::testing::Test {
  protected:
    // Substitutions go in before any rendering so Windows face names such as 宋体 resolve to
    // installed fonts. A fatal failure here stops the test body, so no test runs without its
    // temporary program folder.
    void SetUp() override
    {
        installFontSubstitutions();
        ASSERT_TRUE(program.isValid());
        engine.setTemplateFolder(kFixtures);
    }

    // Writes the print folder into the config file of the temporary program folder, the same path
    // the print service was given, so later calls on the service see the new value.
    void setPrintFolder(const QString& folder)
    {
        ASSERT_TRUE(IniFile(configIniPath(program.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    }

    // Kept inside the temporary folder so the file goes away with the fixture.
    QString pdfPath() const { return QDir(program.path()).filePath(QStringLiteral("out.pdf")); }

    // File names only, sorted by name; a folder that does not exist gives an empty list, which is
    // what the tests expect when nothing was printed.
    QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are built in declaration order: the folder exists before the print service takes its
    // path, and the prompt and dialog runner exist before the service and the engine take them by
    // reference.
    QTemporaryDir program;
    fixtures::ScriptedPrompt prompt;
    InspectingDialogs dialogs;
    PrintService printing{program.path(), prompt, dialogs};
    ReportEngine engine{printing, prompt, dialogs};
};

// Leading backslash or none, forward slashes, other letter case and a missing extension all reduce
// to the base name 测试报表 and the same .html fixture; an empty name, a bare folder, a parent
// reference or a subfolder yields no name.
TEST(ReportTemplateName, EveryWrittenFormAddressesTheSameFile)
{
    for (const QString& given : {QStringLiteral("\\report\\测试报表.rav"), QStringLiteral("report\\测试报表.rav"),
                                 QStringLiteral("/report/测试报表.rav"), QStringLiteral("Report\\测试报表.RAV"),
                                 QStringLiteral("测试报表.rav"), QStringLiteral("测试报表")}) {
        EXPECT_EQ(reportBaseName(given).value_or(QStringLiteral("<none>")), QStringLiteral("测试报表"))
            << given.toStdString();
        EXPECT_EQ(ReportTemplates(kFixtures).filePath(given),
                  QDir(kFixtures).filePath(QStringLiteral("测试报表.html")));
    }
    for (const QString& outside : {QString(), QStringLiteral("\\report\\"), QStringLiteral("\\report\\..\\x.rav"),
                                   QStringLiteral("..\\config.ini"), QStringLiteral("report\\sub\\x.rav")})
        EXPECT_FALSE(reportBaseName(outside).has_value()) << outside.toStdString();
}

// The file on disk and the requested name differ only in letter case, so the lookup must match
// names without regard to case even where the file system tells them apart.
TEST(ReportTemplateName, NamesDifferingOnlyInCaseFindTheFile)
{
    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("shopINfo_RP.html")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>{{shop_class}}</p>");
    file.close();
    const ReportResult<QString> text = ReportTemplates(folder.path()).load(QStringLiteral("report\\shopinfo_rp.rav"));
    ASSERT_TRUE(text.ok()) << text.error().toStdString();
    EXPECT_EQ(*text, QStringLiteral("<p>{{shop_class}}</p>"));
}

// The first row's name is kTricky; every parameter, the title and rows 2 to 5 must appear, "&amp;"
// must not, showing no second escaping, and no "{{" may survive into the text.
TEST_F(ReportTest, PdfShowsParametersEveryRowAndValuesExactlyAsTyped)
{
    const ReportOutcome outcome = engine.exportPdf(itemsReport(5, kTricky), pdfPath());
    ASSERT_TRUE(outcome.done()) << outcome.message.toStdString();
    const QString text = pdfText(pdfPath());
    // Expected strings get the same NFKC form as the pdfText output.
    for (const QString& expected : {QStringLiteral("测试报表"), QStringLiteral("2024-03-05"),
                                    QStringLiteral("123456789012"), QStringLiteral("张三"), kTricky})
        EXPECT_TRUE(text.contains(nfkc(expected))) << expected.toStdString() << "\n" << text.toStdString();
    for (int i = 2; i <= 5; ++i) {
        EXPECT_TRUE(text.contains(QStringLiteral("第%1行").arg(i))) << i;
        EXPECT_TRUE(text.contains(QStringLiteral("%1.25").arg(i))) << i;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("&amp;")));
    EXPECT_FALSE(text.contains(QStringLiteral("{{")));
}

// 150 rows must span at least two pages with no row lost; 序号 must occur exactly as many times as
// there are pages, so the column header appears once on each page.
TEST_F(ReportTest, LongRowListsFlowOntoFurtherPagesWithTheTableHeaderOnEach)
{
    const int rows = 150;
    ASSERT_TRUE(engine.exportPdf(itemsReport(rows), pdfPath()).done());
    const int pages = pdfPages(pdfPath());
    EXPECT_GE(pages, 2);
    const QString text = pdfText(pdfPath());
    for (int i = 2; i <= rows; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("第%1行").arg(i))) << "row " << i << " missing";
    EXPECT_EQ(text.count(QStringLiteral("序号")), pages);
}

TEST_F(ReportTest, PdfEmbedsTheCjkFaceOfTheReportFont)
{
    ASSERT_TRUE(engine.exportPdf(itemsReport(3), pdfPath()).done());
    // pdffonts prints one line per font; the loop looks for a line naming a CJK face that also
    // contains " yes ".
    const QStringList fonts = toolOutput(QStringLiteral("pdffonts"), {pdfPath()}).split(QLatin1Char('\n'));
    const QRegularExpression cjk(QStringLiteral("CJK|WenQuanYi|ZenHei"), QRegularExpression::CaseInsensitiveOption);
    bool embedded = false;
    for (const QString& line : fonts)
        embedded = embedded || (line.contains(cjk) && line.contains(QStringLiteral(" yes ")));
    EXPECT_TRUE(embedded) << fonts.join(QLatin1Char('\n')).toStdString();
}

// Three faults: a template that does not exist, one whose contents are malformed and a folder
// carrying a template's file name. Each run must raise exactly one prompt, an error naming the
// full template path, and leave the print folder empty; with a print folder set a successful run
// would write a PDF there, so the empty folder shows nothing was printed.
TEST_F(ReportTest, TemplateFaultsNameTheFileAndPrintNothing)
{
    QTemporaryDir templates;
    ASSERT_TRUE(QFile::copy(QDir(kFixtures).filePath(QStringLiteral("格式错误.html")),
                            QDir(templates.path()).filePath(QStringLiteral("格式错误.html"))));
    // A directory in place of the template file, so the path exists but cannot be read as a file.
    ASSERT_TRUE(QDir(templates.path()).mkdir(QStringLiteral("目录.html")));
    engine.setTemplateFolder(templates.path());
    const QString out = QDir(program.path()).filePath(QStringLiteral("out"));
    setPrintFolder(out);

    struct Case {
        QString templateName;
        QString fileInMessage;
    };
    for (const Case& c : {Case{QStringLiteral("\\report\\没有这个报表.rav"), QStringLiteral("没有这个报表.html")},
                          Case{QStringLiteral("\\report\\格式错误.rav"), QStringLiteral("格式错误.html")},
                          Case{QStringLiteral("\\report\\目录.rav"), QStringLiteral("目录.html")}}) {
        Report report = itemsReport(2);
        report.templateName = c.templateName;
        // Cleared per case so counts and texts belong to this case alone.
        prompt.clear();
        engine.run(nullptr, report);
        const QStringList errors = prompt.texts(fixtures::PromptKind::Error);
        ASSERT_EQ(errors.size(), 1) << c.templateName.toStdString();
        // Equal lists mean no prompt of any other kind was shown.
        EXPECT_EQ(prompt.messages, errors);
        EXPECT_TRUE(errors.first().contains(QDir(templates.path()).filePath(c.fileInMessage)))
            << errors.first().toStdString();
        EXPECT_EQ(filesIn(out), QStringList()) << c.templateName.toStdString();
    }
}

TEST_F(ReportTest, APdfThatCannotBeWrittenIsAnErrorNotASilentSuccess)
{
    // The parent folder does not exist, so the PDF cannot be created; the outcome must be Failed
    // and name the path.
    const QString unwritable = QDir(program.path()).filePath(QStringLiteral("没有的目录/out.pdf"));
    const ReportOutcome outcome = engine.exportPdf(itemsReport(1), unwritable);
    EXPECT_EQ(outcome.status, ReportOutcome::Status::Failed);
    EXPECT_TRUE(outcome.message.contains(unwritable)) << outcome.message.toStdString();
}

TEST_F(ReportTest, WithAPrintFolderEachRunBecomesItsOwnPdfFileThere)
{
    setPrintFolder(QStringLiteral("打印输出")); // relative: beside the program
    // Expected absolute folder: the relative value resolved against the program folder.
    const QString folder = QDir(program.path()).filePath(QStringLiteral("打印输出"));
    EXPECT_TRUE(printing.printerInstalled());
    EXPECT_EQ(printing.printFolder(), folder);

    engine.run(nullptr, itemsReport(3));
    engine.run(nullptr, itemsReport(3, QStringLiteral("第二份")));
    EXPECT_EQ(prompt.messages, QStringList());
    // Runs that write to the print folder show no preview dialog and no prompt.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    const QStringList files = filesIn(folder);
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    // Template base name, then a date and time stamp, then an optional numeric suffix that lets
    // two runs sharing a timestamp still get separate files.
    const QRegularExpression name(QStringLiteral("^测试报表_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.pdf$"));
    QStringList firstRows;
    for (const QString& file : files) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        const QString text = pdfText(QDir(folder).filePath(file));
        EXPECT_TRUE(text.contains(QStringLiteral("张三")));
        // File names do not tell which run made which file, so each file is classed by whether its
        // text holds 第二份; after sorting, exactly one of each must be found.
        firstRows << (text.contains(QStringLiteral("第二份")) ? QStringLiteral("second") : QStringLiteral("first"));
    }
    firstRows.sort();
    EXPECT_EQ(firstRows, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(ReportTest, PrintFolderJobsStayInsideTheFolder)
{
    const QString folder = QDir(program.path()).filePath(QStringLiteral("pdf"));
    setPrintFolder(folder);
    // The job name carries a parent reference and separators; the expected file name shows them
    // turned into underscores and the file kept directly in the folder.
    const PrinterResult job = printing.makePrinter(QStringLiteral("../发票/00000001"));
    ASSERT_TRUE(job.ready()) << job.message.toStdString();
    EXPECT_EQ(job.printer->outputFormat(), QPrinter::PdfFormat);
    // The printer writes PDF to the very path the result reports.
    EXPECT_EQ(job.printer->outputFileName(), job.pdfFile);
    EXPECT_EQ(QFileInfo(job.pdfFile).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(job.pdfFile).fileName().startsWith(QStringLiteral("_发票_00000001_")));

    // A file where the folder should be: the job fails with the folder's name instead of printing elsewhere.
    QFile blocker(QDir(program.path()).filePath(QStringLiteral("blocked")));
    // An ordinary file at the print folder's path means the folder cannot be made there, so the
    // job must fail and name that path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setPrintFolder(blocker.fileName());
    const PrinterResult refused = printing.makePrinter(QStringLiteral("x"));
    EXPECT_EQ(refused.status, PrinterResult::Status::Failed);
    EXPECT_TRUE(refused.message.contains(blocker.fileName())) << refused.message.toStdString();
}

TEST_F(ReportTest, WithoutAnyPrinterTheCallersTextIsShown)
{
    // The check needs a machine with no printers; elsewhere the test is skipped.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // Without a printer or a print folder the caller's text is shown as the sole error.
    EXPECT_FALSE(printing.requirePrinter(nullptr, QStringLiteral("请先安装打印机")));
    EXPECT_EQ(prompt.texts(fixtures::PromptKind::Error), QStringList{QStringLiteral("请先安装打印机")});
    // engine.print reports its own text through the outcome; the prompt count checked below stays
    // at 1, so it adds no prompt.
    const ReportOutcome outcome = engine.print(nullptr, itemsReport(1));
    EXPECT_EQ(outcome.status, ReportOutcome::Status::Failed);
    EXPECT_EQ(outcome.message, QStringLiteral("确认安装打印机!"));

    // Once a print folder is set the requirement is met and no further prompt appears.
    setPrintFolder(QStringLiteral("pdf"));
    EXPECT_TRUE(printing.requirePrinter(nullptr, QStringLiteral("请先安装打印机")));
    EXPECT_EQ(prompt.messages.size(), 1);
}

TEST_F(ReportTest, RunWithoutAPrintFolderPreviewsEveryPage)
{
    int previewPages = 0;
    // Runs while the preview is visible, before run hides it, and keeps the page count the preview
    // widget laid out.
    dialogs.inspect = [&](QDialog& dialog) {
        if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
            previewPages = preview->pageCount();
    };
    engine.run(nullptr, itemsReport(150));
    EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("reportPreview")});
    EXPECT_EQ(prompt.messages, QStringList());
    // The same report exported to PDF must paginate identically to the preview.
    ASSERT_TRUE(engine.exportPdf(itemsReport(150), pdfPath()).done());
    EXPECT_EQ(previewPages, pdfPages(pdfPath()));
}

TEST_F(ReportTest, ShippedDailySalesTemplateRendersFromBesideTheProgram)
{
    // Uses the engine's default template folder instead of the fixtures, so the template found
    // there must render the given parameters and row.
    engine.setTemplateFolder(ReportEngine::defaultTemplateFolder());
    Report report;
    report.templateName = QStringLiteral("\\report\\商品销售日报表.rav");
    report.parameters = {{QStringLiteral("stat_date"), QStringLiteral("2024-03-05")},
                         {QStringLiteral("machineno"), QStringLiteral("123456789012")},
                         {QStringLiteral("user_name"), QStringLiteral("李四")}};
    report.connection = QStringLiteral("RvDataSetConnection1");
    report.rows = {{{QStringLiteral("shopname"), QStringLiteral("大米")},
                    {QStringLiteral("shopnum"), QStringLiteral("2.5")},
                    {QStringLiteral("shopunint"), QStringLiteral("公斤")},
                    {QStringLiteral("shopamount"), QStringLiteral("12.50")}}};
    ASSERT_TRUE(engine.exportPdf(report, pdfPath()).done());
    const QString text = pdfText(pdfPath());
    for (const QString& expected :
         {QStringLiteral("商品销售日报表"), QStringLiteral("2024-03-05"), QStringLiteral("李四"),
          QStringLiteral("大米"), QStringLiteral("公斤"), QStringLiteral("12.50")})
        EXPECT_TRUE(text.contains(nfkc(expected))) << expected.toStdString();
}

TEST(ReportRows, QueriesAndModelsGiveEveryRowByColumnName)
{
    // A named connection keeps this in-memory database apart from any default connection; it is
    // removed by name at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report_rows"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("create table t (shopname text, shopamount text)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("insert into t values (?, ?)")));
        // One transaction around the 600 inserts keeps them from each committing separately.
        db.transaction();
        for (int i = 1; i <= 600; ++i) { // more than one fetch batch of a query model
            query.addBindValue(QStringLiteral("品%1").arg(i));
            query.addBindValue(QStringLiteral("%1.00").arg(i));
            ASSERT_TRUE(query.exec());
        }
        db.commit();

        ASSERT_TRUE(query.exec(QStringLiteral("select shopname, shopamount from t order by rowid")));
        ASSERT_TRUE(query.next()); // a query already moved on still reports from its first row
        // The query already stands on its first row, yet all 600 rows must come back, first row
        // included.
        const ReportRows fromQuery = rowsFromQuery(query);
        ASSERT_EQ(fromQuery.size(), 600);
        EXPECT_EQ(fromQuery.first().value(QStringLiteral("shopname")), QStringLiteral("品1"));
        EXPECT_EQ(fromQuery.last().value(QStringLiteral("shopamount")), QStringLiteral("600.00"));

        QSqlQueryModel model;
        model.setQuery(QStringLiteral("select shopname, shopamount from t order by rowid"), db);
        // A display header for column 0 must not change the row keys, which stay the field name
        // shopname.
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("商品名称"));
        const ReportRows fromModel = rowsFromModel(model);
        ASSERT_EQ(fromModel.size(), 600);
        EXPECT_EQ(fromModel.last().value(QStringLiteral("shopname")), QStringLiteral("品600"));

        QStandardItemModel plain(1, 2);
        plain.setItem(0, 0, new QStandardItem(QStringLiteral("甲")));
        plain.setItem(0, 1, new QStandardItem(QStringLiteral("1.00")));
        // A model without field names takes the column names passed in, by position.
        const ReportRows named = rowsFromModel(plain, {QStringLiteral("shopname"), QStringLiteral("shopamount")});
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named.first(), (ReportRow{{QStringLiteral("shopname"), QStringLiteral("甲")},
                                            {QStringLiteral("shopamount"), QStringLiteral("1.00")}}));
    }
    db.close();
    // Releases this handle so removeDatabase finds no open copy.
    db = {};
    QSqlDatabase::removeDatabase(QStringLiteral("report_rows"));
}

// Captions and texts the program prints or shows; every one must have real glyphs in the print faces.
const char* const kPrintedTexts[] = {
    "商品销售日报表",
    "商品销售汇总报表",
    "货物货劳务清单",
    "发票明细数据报表",
    "单卷发票使用汇总表",
    "初始化清单",
    "付款单位(个人)：",
    "开票员",
    "不能报销",
    "(退)",
    "(￥)-",
    "记录数量：",
    "所有商品",
    "确认安装打印机!",
    "请先安装打印机",
    "税控器管理软件",
    "商品名称",
    "商品数量",
    "商品单位",
    "商品金额",
    "机器编号",
    "发票号码:",
    "税控防伪码:",
    "开票时间",
    "壹贰叁肆伍陆柒捌玖拾佰仟万亿元角分整",
    "零圆",
    "统计日期：制表人",
    "无销售记录",
    "训练状态没有该功能",
};

// For each Windows face name, the font it resolves to after substitution must hold a glyph for
// every character in kPrintedTexts; each missing character is listed once in the failure.
TEST(PrintFonts, WindowsFaceNamesResolveToFacesWithEveryGlyphWePrint)
{
    installFontSubstitutions();
    for (const char* family : {"宋体", "SimSun", "黑体", "SimHei"}) {
        const QFont font(QString::fromUtf8(family), 10);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid()) << family;
        QString missing;
        for (const char* text : kPrintedTexts) {
            for (const QChar c : QString::fromUtf8(text)) {
                if (!raw.supportsCharacter(c) && !missing.contains(c))
                    missing += c;
            }
        }
        EXPECT_TRUE(missing.isEmpty()) << family << " resolves to " << raw.familyName().toStdString()
                                       << ", which has no glyph for " << missing.toStdString();
    }
}

} // namespace

namespace {

TEST_F(ReportTest, InvoiceAndReportPrintersAreChosenSeparatelyAndAGoneOneIsNamed)
{
    // Invoice and report printers are stored under separate keys: setting the invoice one writes
    // its key and leaves the report choice empty.
    ASSERT_TRUE(printing.setChosenPrinter(PrintUse::Invoice, QStringLiteral("针式发票打印机")));
    EXPECT_EQ(IniFile(configIniPath(program.path()))
                  .read(QString::fromUtf8(kPrintSection), QString::fromUtf8(kInvoicePrinterKey)),
              QStringLiteral("针式发票打印机"));
    EXPECT_EQ(printing.chosenPrinter(PrintUse::Report), QString());

    // The invoice job must not fall back to another printer, loaded with plain paper.
    const PrinterResult invoice =
        printing.makePrinter(QStringLiteral("发票00000001"), nullptr, PrinterChoice::Default, PrintUse::Invoice);
    // A chosen invoice printer that is absent fails the job with its name rather than printing on
    // another printer.
    EXPECT_EQ(invoice.status, PrinterResult::Status::Failed);
    EXPECT_EQ(invoice.message, QStringLiteral("发票打印机不存在：针式发票打印机"));
    // check yields one line per use, invoice first; the report line shows the system default
    // because none was chosen.
    const QStringList check = printing.check();
    ASSERT_EQ(check.size(), 2);
    EXPECT_EQ(check[0], QStringLiteral("发票打印机：针式发票打印机（未找到该打印机）"));
    EXPECT_TRUE(check[1].startsWith(QStringLiteral("报表打印机：系统默认打印机"))) << check[1].toStdString();

    // The settings window shows the check and stores the operator's choice.
    TfrmPrinterSetup setup(printing, prompt);
    fixtures::WindowDriver d(setup);
    EXPECT_TRUE(d.text(QStringLiteral("lbl_check")).contains(QStringLiteral("未找到该打印机")));
    // Picking the system-default entry stores an empty choice, shown by chosenPrinter returning an
    // empty string after OK.
    d.pick(QStringLiteral("cb_invoice"), QStringLiteral("（系统默认打印机）"));
    d.press(QStringLiteral("btn_ok"));
    EXPECT_EQ(setup.result(), QDialog::Accepted);
    EXPECT_EQ(printing.chosenPrinter(PrintUse::Invoice), QString());
    EXPECT_TRUE(prompt.messages.isEmpty());
}

} // namespace
