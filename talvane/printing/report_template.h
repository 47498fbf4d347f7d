// SPDX-License-Identifier: MIT
#pragma once

#include "report.h"

#include <QString>
#include <optional>

namespace talvane {

// Our templates keep the report names the program uses, with this extension in place of ".rav".
inline constexpr const char* kTemplateExtension = ".html";

// The report's name from the way the program names its template: "\report\商品销售日报表.rav",
// "report\shopINfo_RP.rav", "/report/x.rav", "x.rav" and "x" all give "x". Nothing for a name that is empty
// or would leave the template folder.
std::optional<QString> reportBaseName(const QString& templateName);

// Finds and reads the templates of one folder.
class ReportTemplates {
  public:
    explicit ReportTemplates(QString folder);

    const QString& folder() const { return folder_; }
    // The file that holds the template; when no file has exactly that name, one that differs only in case
    // (the names come from a case-blind file system). Empty for an invalid name.
    QString filePath(const QString& templateName) const;
    // The template's text, or an error that names the file.
    ReportResult<QString> load(const QString& templateName) const;

  private:
    QString folder_;
};

// Fills the template: parameters by name, the rows as a list under the report's connection name. Values are
// HTML-escaped, so that they print exactly as typed. A syntax error names the file.
ReportResult<QString> renderHtml(const QString& templateText, const QString& filePath, const Report& report);

} // namespace talvane
