// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;

namespace talvane {

class Session;
class IssuingPresenter;
struct Invoice;

// A quantity as the itemized form takes it: at most one point; at most 9 characters when a point follows the
// first character, else 8; and its digits, the point removed, at most 16777215 (the device's 24-bit count of
// thousandths). Empty is valid.
bool ItemizedQuantityValid(const QString& quantity);

// "开具发票": a normal invoice whose goods lines are entered in a grid, with quantity and unit price per line,
// issued with the unit-price command. An MDI child; it refuses to close while an invoice is being issued.
//
// The grid DBGrid1 has the columns 名称, 数量, 单位, 单价, 金额, 税目 (the product code of a line is kept with its
// name). The quantity box Panel2 (Edit4, Button1 "确定", Button2 "清空") opens over the grid when the quantity
// column is entered. Toolbar: ToolButton1 "开票", ToolButton2 "增行", ToolButton3 "删行", ToolButton5 "货物清单",
// ToolButton4 "退出".
class Tfrm_makenormal : public QWidget {
    Q_OBJECT
  public:
    enum Column { Name, Quantity, Unit, Price, Amount, Tax };

    Tfrm_makenormal(AppServices& services, Session& session, QWidget* parent = nullptr);
    ~Tfrm_makenormal() override;

    // The most lines the form takes: NPrintLines of the default layout, 0 without one.
    int maxLines() const { return maxLines_; }

  public slots:
    void ToolButton1Click();   // "开票"
    void ToolButton2Click();   // "增行"
    void ToolButton3Click();   // "删行"
    void ToolButton5Click();   // "货物清单"
    void ToolButton4Click();   // "退出"
    void Button1Click();       // "确定" of the quantity box
    void Button2Click();       // "清空" of the quantity box
    void PreviewButtonClick(); // "打印预览", hidden

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildQuantityBox();
    void openForm();
    void reset();
    bool loadCurrentInvoice();
    bool loadInvoiceNumber();

    void gridEnter();
    void currentCellChanged(const QModelIndex& current);
    void itemChanged(QStandardItem* item);
    void showQuantityBox();
    void productLookup(int row);
    void deleteCurrentLine();
    void computeTotal();
    QString cellText(int row, int column) const;
    void setCell(int row, int column, const QString& text);

    bool checkLines();
    QString rangeRefusal(int row) const;
    void refuseOutOfRange(int row, int changedColumn);
    bool printerUsable() const;
    bool takeLines();
    void showInvoice();
    void issue();
    void openGoodsList();

    AppServices& services_;
    Session& session_;
    Sql sql_;
    std::unique_ptr<IssuingPresenter> presenter_;
    int maxLines_ = 0;
    bool busy_ = false;
    bool shown_ = false;
    bool computing_ = false;

    QPushButton* ToolButton1;
    QPushButton* ToolButton2;
    QPushButton* ToolButton3;
    QPushButton* ToolButton4;
    QPushButton* ToolButton5;
    QPushButton* PreviewButton;
    QLineEdit* e_invno;
    QLineEdit* E_waterno;
    QLineEdit* E_maketime;
    QLineEdit* E_guestname;
    QLineEdit* e_makename;
    QComboBox* c_paymode;
    QLineEdit* e_custname;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* L_sum;
    QLabel* l_cap;
    QTableView* DBGrid1;
    QStandardItemModel* lines_;
    QFrame* Panel2;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QPushButton* Button2;
};

} // namespace talvane
