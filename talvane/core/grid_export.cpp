// SPDX-License-Identifier: MIT
#include "grid_export.h"

#include "grid_kit.h"
#include "grid_roles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <xlsxwriter.h>

namespace talvane {

namespace {

// Lazily fetching models hold only the rows already scrolled into view, so every export reads the
// rest first; without this the file would stop where the view stopped.
void fetchAll(QAbstractItemModel& model) { fetchAllRows(model); }

// Only row 0 is asked, so each cell of the column is taken to have the first cell's kind. An empty
// model, or one that does not answer GridKindRole, gives Text.
GridKind kindOf(const QAbstractItemModel& model, int column)
{
    const QVariant kind = model.rowCount() > 0 ? model.index(0, column).data(GridKindRole) : QVariant();
    return kind.isValid() ? static_cast<GridKind>(kind.toInt()) : GridKind::Text;
}

QString captionOf(const QAbstractItemModel& model, int column)
{
    return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Example: "=SUM(A1)" in a text column becomes "'=SUM(A1)", and "a,b" becomes "\"a,b\"". The
// formula guard applies only to Text, so "-12.50" in a decimal column keeps its minus sign and
// stays a number for the spreadsheet.
QString csvField(QString text, GridKind kind)
{
    // A spreadsheet runs a text cell that begins with one of these as a formula; product and customer names are
    // typed by operators, so such a text is kept as text.
    if (kind == GridKind::Text && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(u'\'');
    // A field holding a separator, quote or line break is wrapped in quotes with inner quotes
    // doubled, e.g. say "hi" becomes "say ""hi""" so the reader keeps it as one field.
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    }
    return text;
}

// Worksheet names may not hold []:*?/\ and are at most 31 characters long.
QString sheetName(const QString& title)
{
    QString name;
    for (const QChar c : title)
        name += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u'_') : c;
    // Cut to 31 characters before trimming, so a cut that ends on a space loses it too. A title of
    // only spaces or only nothing falls back to "Sheet1".
    name = name.left(31).trimmed();
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

// Only whole seconds are carried, matching the finest format gridDateTime parses.
lxw_datetime lxwDateTime(const QDateTime& at)
{
    return {at.date().year(), at.date().month(),  at.date().day(),
            at.time().hour(), at.time().minute(), static_cast<double>(at.time().second())};
}

// Owns the libxlsxwriter handle so every early error return in exportXlsx still closes the
// workbook. workbook_new_opt may give null, which callers check through get(). close() nulls the
// pointer so the destructor does not close it a second time.
class Workbook {
  public:
    explicit Workbook(const QString& path)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written: a million rows fit
        workbook_ = workbook_new_opt(path.toUtf8().constData(), &options);
    }
    ~Workbook()
    {
        if (workbook_)
            workbook_close(workbook_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return workbook_; }
    lxw_error close()
    {
        const lxw_error error = workbook_close(workbook_);
        workbook_ = nullptr;
        return error;
    }

  private:
    lxw_workbook* workbook_ = nullptr;
};

} // namespace

// QSaveFile writes to a temporary file and replaces path only on commit. A failed export therefore
// leaves any existing file at path as it was. Lines end in "\r\n", and header captions pass the
// same text guard as cells.
QString exportCsv(QAbstractItemModel& model, const QList<int>& columns, const QString& path)
{
    fetchAll(model);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("文件无法写入：%1").arg(path);
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(true);
    // Kinds are looked up once per column, not per cell, and kept in the same order as columns.
    QList<GridKind> kinds;
    QStringList header;
    for (const int column : columns) {
        header << csvField(captionOf(model, column), GridKind::Text);
        kinds << kindOf(model, column);
    }
    out << header.join(u',') << "\r\n";
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (qsizetype i = 0; i < columns.size(); ++i)
            fields << csvField(model.index(row, columns[i]).data().toString(), kinds[i]);
        out << fields.join(u',') << "\r\n";
    }
    out.flush();
    // Stream errors are checked before commit. If either step fails, the save file is never
    // committed and is discarded.
    if (out.status() != QTextStream::Ok || !file.commit())
        return QStringLiteral("文件无法写入：%1").arg(path);
    return {};
}

// Empty texts leave their cells blank. A decimal or date text that does not parse is written as
// plain text rather than failing the export.
QString exportXlsx(QAbstractItemModel& model, const QList<int>& columns, const QString& path, const QString& sheetTitle)
{
    fetchAll(model);
    Workbook book(path);
    if (!book.get())
        return QStringLiteral("文件无法写入：%1").arg(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), sheetName(sheetTitle).toUtf8().constData());
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    lxw_format* day = workbook_add_format(book.get());
    format_set_num_format(day, "yyyy-mm-dd");
    lxw_format* dayTime = workbook_add_format(book.get());
    format_set_num_format(dayTime, "yyyy-mm-dd hh:mm:ss");
    QHash<int, lxw_format*> decimalFormats;
    // Creates one number format per count of decimals and caches it, so the workbook does not gain
    // a format per cell. For example, 2 gives "0.00" and 0 gives "0". A cell without
    // GridDecimalsRole reads as 0 decimals.
    auto decimalFormat = [&](int decimals) {
        if (!decimalFormats.contains(decimals)) {
            lxw_format* format = workbook_add_format(book.get());
            const QByteArray pattern = decimals > 0 ? "0." + QByteArray(decimals, '0') : QByteArray("0");
            format_set_num_format(format, pattern.constData());
            decimalFormats.insert(decimals, format);
        }
        return decimalFormats.value(decimals);
    };
    // Freezes the header row (row 0) so it stays visible while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);

    QList<GridKind> kinds;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        kinds << kindOf(model, columns[i]);
        // Header captions go in bold on row 0. Text columns get width 16 and numeric or date
        // columns width 20, enough for "yyyy-mm-dd hh:mm:ss".
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), captionOf(model, columns[i]).toUtf8().constData(),
                               bold);
        worksheet_set_column(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                             kinds.back() == GridKind::Text ? 16 : 20, nullptr);
    }
    // In constant-memory mode libxlsxwriter must receive rows in ascending order, which this loop
    // keeps after the header row. Sheet rows are shifted by one below the header.
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto sheetRow = static_cast<lxw_row_t>(row + 1);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const auto sheetColumn = static_cast<lxw_col_t>(i);
            const QModelIndex index = model.index(row, columns[i]);
            const QString text = index.data().toString();
            if (text.isEmpty())
                continue;
            lxw_error error = LXW_NO_ERROR;
            if (kinds[i] == GridKind::Decimal) {
                bool ok = false;
                // The shown text is the exact decimal; its nearest double prints back as the same digits.
                const double value = text.toDouble(&ok);
                if (ok) {
                    error = worksheet_write_number(sheet, sheetRow, sheetColumn, value,
                                                   decimalFormat(index.data(GridDecimalsRole).toInt()));
                    if (error != LXW_NO_ERROR)
                        return QStringLiteral("文件无法写入：%1").arg(path);
                    continue;
                }
            } else if (kinds[i] == GridKind::Date) {
                if (const QDateTime at = gridDateTime(text); at.isValid()) {
                    lxw_datetime dt = lxwDateTime(at);
                    // A text longer than the ten characters of "yyyy-mm-dd" carries a time, so it
                    // gets the date-and-time format.
                    error =
                        worksheet_write_datetime(sheet, sheetRow, sheetColumn, &dt, text.size() > 10 ? dayTime : day);
                    if (error != LXW_NO_ERROR)
                        return QStringLiteral("文件无法写入：%1").arg(path);
                    continue;
                }
            }
            // Reached by text columns and by decimal or date texts that failed to parse; these are
            // written unformatted.
            if (worksheet_write_string(sheet, sheetRow, sheetColumn, text.toUtf8().constData(), nullptr) !=
                LXW_NO_ERROR)
                return QStringLiteral("文件无法写入：%1").arg(path);
        }
    }
    // libxlsxwriter assembles the file when the workbook closes, so a full disk or locked path
    // shows up here. After close() the destructor has nothing left to do.
    if (book.close() != LXW_NO_ERROR)
        return QStringLiteral("文件无法写入：%1").arg(path);
    return {};
}

// The suffix match ignores case, so "list.XLSX" gives a workbook. Any other suffix, or none, gives
// CSV.
QString exportGrid(QAbstractItemModel& model, const QList<int>& columns, const QString& path, const QString& sheetTitle)
{
    if (QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        return exportXlsx(model, columns, path, sheetTitle);
    return exportCsv(model, columns, path);
}

} // namespace talvane
