// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

namespace talvane {

// Writes the rows of a grid model, every one of them (rows not yet read are read first), under the model's header
// captions, in the given columns. Decimal columns (GridKindRole) become numbers with their decimals and date columns
// dates; the rest stays text. Each gives an empty text on success, else why it failed.

// UTF-8 with a byte-order mark, so that a spreadsheet opens Chinese correctly; comma-separated, quoted where needed.
QString exportCsv(QAbstractItemModel& model, const QList<int>& columns, const QString& path);
// A workbook of one sheet with its header row frozen.
QString exportXlsx(QAbstractItemModel& model, const QList<int>& columns, const QString& path,
                   const QString& sheetTitle);
// By the suffix of path: ".xlsx" or else CSV.
QString exportGrid(QAbstractItemModel& model, const QList<int>& columns, const QString& path,
                   const QString& sheetTitle);

} // namespace talvane
