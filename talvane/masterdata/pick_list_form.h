// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/window_registry.h"

#include <QDialog>
#include <QModelIndex>

class QStandardItemModel;
class QTableView;

namespace talvane {

class GridTools;
class Session;

// "根据商品简码查找商品信息": the pick list the issuing form opens with F1, with the products whose short code
// matches, or the customers. The list has the focus; a click or Enter on a row chooses it and closes the list,
// Esc closes it without a choice. The filter box above narrows the list; Enter there chooses the current row.
//
// Arguments: "caption" (the window caption, "根据商品简码查找商品信息" when not given), "columns" (QStringList of
// column titles, "商品编码" and "商品名称" when not given), "rows" (QVariantList, each element a QStringList of the
// row's cells).
// Result: "chosen", the first cell of the chosen row; absent when nothing was chosen.
class Tfrm_findshop_bycode : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    Tfrm_findshop_bycode(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap& arguments) override;
    QVariantMap results() const override;

  public slots:
    void DBGrid1CellClick(const QModelIndex& index); // a click, a double click or Enter on a row

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void keepARowCurrent();

    QTableView* DBGrid1;
    GridTools* tools_;
    QStandardItemModel* model_;
    QString chosen_;
    bool hasChoice_ = false;
};

} // namespace talvane
