// SPDX-License-Identifier: MIT
#include "report_template.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <kainjow/mustache.hpp>
#include <string>

namespace talvane {

namespace mustache = kainjow::mustache;

namespace {

// Case-blind, so "REPORT/x.rav" loses its prefix as well; only one occurrence is removed.
QString withoutPrefix(QString text, const QString& prefix)
{
    if (text.startsWith(prefix, Qt::CaseInsensitive))
        text.remove(0, prefix.size());
    return text;
}

// Case-blind as well: "x.RAV" gives "x".
QString withoutSuffix(QString text, const QString& suffix)
{
    if (text.endsWith(suffix, Qt::CaseInsensitive))
        text.chop(suffix.size());
    return text;
}

// The first directory entry that equals fileName ignoring case, in the listing's order. Empty when
// none matches or the folder cannot be listed.
QString caseBlindMatch(const QString& folder, const QString& fileName)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(entry);
    }
    return {};
}

mustache::data rowData(const ReportRow& row)
{
    // Every field becomes a UTF-8 string under its own name, so inside the rows section a template
    // reads a row's fields by name.
    mustache::data item{mustache::data::type::object};
    for (auto field = row.cbegin(); field != row.cend(); ++field)
        item.set(field.key().toStdString(), field.value().toStdString());
    return item;
}

// Parameters go in first and the rows list last, so a parameter named like the connection is
// replaced by the list. No rows gives an empty list, and the section then renders nothing.
mustache::data reportData(const Report& report)
{
    mustache::data data{mustache::data::type::object};
    for (auto parameter = report.parameters.cbegin(); parameter != report.parameters.cend(); ++parameter)
        data.set(parameter.key().toStdString(), parameter.value().toStdString());
    mustache::data rows{mustache::data::type::list};
    for (const ReportRow& row : report.rows)
        rows.push_back(rowData(row));
    data.set(report.connection.toStdString(), rows);
    return data;
}

ReportError syntaxError(const QString& filePath, const std::string& detail)
{
    return {QStringLiteral("报表模板格式错误：%1\n%2")
                .arg(QDir::toNativeSeparators(filePath), QString::fromStdString(detail))};
}

} // namespace

std::optional<QString> reportBaseName(const QString& templateName)
{
    // Traced for "\report\商品销售日报表.rav": the backslashes become "/", the leading "/" goes, then
    // "report/", then ".rav", leaving the bare name. ".html" is dropped too, so the template's own
    // file name also works.
    QString name = QString(templateName).replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    name = withoutPrefix(name, QStringLiteral("/"));
    name = withoutPrefix(name, QStringLiteral("report/"));
    name = withoutSuffix(name, QStringLiteral(".rav"));
    name = withoutSuffix(name, QString::fromLatin1(kTemplateExtension));
    // Anything still holding a slash is refused, such as "sub/x", or "//x" since only one leading
    // slash is taken off. So are ".", ".." and a NUL character.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".") ||
        name == QStringLiteral("..") || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

ReportTemplates::ReportTemplates(QString folder) : folder_(std::move(folder)) {}

QString ReportTemplates::filePath(const QString& templateName) const
{
    const std::optional<QString> base = reportBaseName(templateName);
    if (!base)
        return {};
    // The exact name is tried first; the folder is listed only when it is missing.
    const QString fileName = *base + QString::fromLatin1(kTemplateExtension);
    const QString exact = QDir(folder_).filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    const QString other = caseBlindMatch(folder_, fileName);
    // With no match at all the exact path is still returned, so load reports the template as
    // missing and names it.
    return other.isEmpty() ? exact : other;
}

ReportResult<QString> ReportTemplates::load(const QString& templateName) const
{
    const QString path = filePath(templateName);
    // Only an invalid name gives an empty path.
    if (path.isEmpty())
        return ReportError{QStringLiteral("报表模板名称无效：%1").arg(templateName)};
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        return ReportError{QStringLiteral("报表模板不存在：%1").arg(shown)};
    QFile file(path);
    // A directory under that name, or a file that will not open, counts as unreadable.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return ReportError{QStringLiteral("报表模板无法读取：%1").arg(shown)};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ReportError{QStringLiteral("报表模板无法读取：%1").arg(shown)};
    // Template files are read as UTF-8.
    return QString::fromUtf8(bytes);
}

ReportResult<QString> renderHtml(const QString& templateText, const QString& filePath, const Report& report)
{
    mustache::mustache engine{templateText.toStdString()};
    // Parse errors show up right after compiling.
    if (!engine.is_valid())
        return syntaxError(filePath, engine.error_message());
    const std::string html = engine.render(reportData(report));
    // Partials and lambdas can fail only while rendering.
    if (!engine.is_valid())
        return syntaxError(filePath, engine.error_message());
    // The rendered text, converted back from UTF-8.
    return QString::fromStdString(html);
}

} // namespace talvane
