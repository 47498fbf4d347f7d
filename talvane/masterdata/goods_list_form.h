// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/window_registry.h"
#include "goods_list_entry.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace talvane {

class GridTools;
class Session;

// "货物清单": the goods list that goes with an itemized invoice, put together row by row and printed as
// "货物或劳务销货清单". The rows live only while the window is open; nothing is stored.
//
// Arguments: "buyer" (购货单位), "seller" (销货单位), "invcode" (发票代码), "invno" (发票号码); the header boxes
// E_buyer, E_seller, E_invcode, E_invno show them and stay editable.
// Controls: the grid DBGrid1 (eight columns), BitBtn1 "增加", BitBtn2 "删除", BitBtn3 "打印", BitBtn4 "退出".
class Tfrm_hwqd : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    Tfrm_hwqd(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap& arguments) override;

  public slots:
    void BitBtn1Click(); // "增加"
    void BitBtn2Click(); // "删除"
    void BitBtn3Click(); // "打印"
    void BitBtn4Click(); // "退出"
    void DBGrid1DblClick(const QModelIndex& index);

  private:
    void putRow(int row, const GoodsRow& values);
    int viewRow(int modelRow) const;

    AppServices& services_;
    Session& session_;
    QLineEdit* E_buyer;
    QLineEdit* E_seller;
    QLineEdit* E_invcode;
    QLineEdit* E_invno;
    QTableView* DBGrid1;
    QStandardItemModel* model_;
    GridTools* tools_;
};

} // namespace talvane
