// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "core/window_registry.h"

#include <QDialog>

class QTableView;

namespace talvane {

class GridTools;

class QueryGridModel;
class Session;

// "货物信息列表": every product, from which the goods-list entry dialog takes one line. A double click on a row
// chooses it and closes the list.
//
// Results: nothing when no row was chosen; else the line for the goods list, every text trimmed: "name"
// (item_name), "spec", "unit" (unit1), "quantity" ("1"), "price" (out_price), "amount" ("0"), "tax" ("0"),
// "taxrate" (the rate of the product's tax item, a fraction such as "0.0500"; "0" when there is none) and "code"
// (item_no).
class TForm14 : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    TForm14(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap&) override {}
    QVariantMap results() const override { return chosen_; }

  public slots:
    void DBGrid1DblClick(const QModelIndex& index);

  private:
    Session& session_; // whose tax rates the chosen product carries
    Sql sql_;
    QueryGridModel* model_;
    QTableView* DBGrid1;
    GridTools* tools_ = nullptr;
    QVariantMap chosen_;
};

} // namespace talvane
