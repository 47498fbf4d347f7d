// SPDX-License-Identifier: MIT
#pragma once

#include "grid_roles.h"

#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QStandardItem;
class QTableView;

namespace talvane {

class PromptService;
class QueryGridModel;

// Reads every row of a model that reads its rows as a view scrolls.
void fetchAllRows(QAbstractItemModel& model);

// Gives a cell of a QStandardItemModel grid the grid roles for its text, so that a decimal sorts by value and a date
// by day; call it again whenever the text changes.
void setGridRoles(QStandardItem& item, GridKind kind, int decimals = 2);

// Sorts a small grid by a header click (decimals and dates by value, through GridSortRole) and keeps the rows in
// which any column's shown text contains the filter text, Chinese included.
class GridFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit GridFilterProxy(QObject* parent = nullptr);
    void setFilterText(const QString& text);
    // Columns the filter passes over (those hidden in the view): text the operator cannot see keeps no row.
    void setUnfilteredColumns(const QList<int>& columns);

    // Rows are numbered as shown, not by their place in the model behind.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    QList<int> unfiltered_;
};

// Asks GridTools to leave sorting and filtering to the database (QueryGridModel::setSqlSelect).
struct SortInDatabase {};

// The filter box (and, where asked, the export button) above a read-only grid, and the sorting by a header click.
// A model that sorts and filters in SQL (QueryGridModel::setSqlSelect) is asked directly, so a million rows never
// have to be read; any other model gets a GridFilterProxy between it and the view. Windows that act on a row map
// the view's index with sourceRow().
class GridTools : public QWidget {
    Q_OBJECT
  public:
    // Puts a small `model` into `view` through a GridFilterProxy; the model is read whole whenever it is reset.
    GridTools(QTableView* view, QAbstractItemModel* model, QWidget* parent);
    // Sorting and filtering in SQL for a large query grid.
    GridTools(QTableView* view, QueryGridModel* sqlModel, SortInDatabase, QWidget* parent);

    // Adds "导出…": the rows shown, in the shown columns and order, to a ".csv" or ".xlsx" file the operator
    // names; sheetTitle names the worksheet.
    void enableExport(PromptService& prompt, const QString& sheetTitle);

    QLineEdit* filterEdit() const { return filter_; }
    QPushButton* exportButton() const { return export_; }
    GridFilterProxy* proxy() const { return proxy_; }
    // The row of the model behind a row of the view; -1 for none.
    int sourceRow(int viewRow) const;
    // The view's columns that are shown, in their shown order.
    QList<int> shownColumns() const;
    // The view's columns that are hidden.
    QList<int> hiddenColumns() const;
    // Writes the shown rows to path (by its suffix); an empty text on success, else why it failed.
    QString exportTo(const QString& path);

  private:
    void build();
    void exportClick();

    QTableView* view_;
    QueryGridModel* sqlModel_ = nullptr;
    GridFilterProxy* proxy_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* export_ = nullptr;
    PromptService* prompt_ = nullptr;
    QString sheetTitle_;
};

} // namespace talvane
