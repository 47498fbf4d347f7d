#pragma once

#include "core/app_services.h"
#include "core/window_registry.h"

#include <QDialog>
#include <QModelIndex>

class QStandardItemModel;
class QTableView;

namespace talvane {

class Session;

// The pick list the issuing form opens with F1: the products whose short code matches, or the customers.
// Enter or a double click on a row chooses it and closes the list; Esc closes it without a choice.
//
// Arguments: "caption" (the window caption, "商品信息" when not given), "columns" (QStringList of column
// titles), "rows" (QVariantList, each element a QStringList of the row's cells).
// Result: "chosen", the first cell of the chosen row; absent when nothing was chosen.
class Tfrm_findshop_bycode : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    Tfrm_findshop_bycode(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap& arguments) override;
    QVariantMap results() const override;

  public slots:
    void DBGrid1DblClick(const QModelIndex& index); // a double click or Enter on a row

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTableView* DBGrid1;
    QStandardItemModel* model_;
    QString chosen_;
    bool hasChoice_ = false;
};

} // namespace talvane
