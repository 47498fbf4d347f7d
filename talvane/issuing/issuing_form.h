// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "core/window_registry.h"

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvane {

class Session;
class IssuingPresenter;

// "税务管理－开票": the everyday invoice window, an on-screen picture of the paper retail invoice with a payer
// line and five item lines. It computes the line amounts, the total and the total in capital numerals, checks
// the lines and commits the invoice (device, database, printing). Modal and made anew for each use.
//
// Return mode, set by the return window through TakesArguments: "ordinvno" (number of the invoice being
// returned), "oldinvcode" (its code, may be empty), "linesLoaded" (bool: the lines are copied from that invoice
// and locked). The window then issues one return invoice and closes.
//
// Each item field carries the property "tag" = 10 x line + column (1 name, 2 quantity, 3 unit, 4 price,
// 5 amount, 6 tax item) and is named after it: edt_name1, edt_num1, edt_unit1, edt_price1, edt_amount1, edt_tax1
// for line 1, and so on to line 5.
class Tfrm_openinv : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    Tfrm_openinv(AppServices& services, Session& session, QWidget* parent = nullptr);
    ~Tfrm_openinv() override;

    void setArguments(const QVariantMap& arguments) override;

  public slots:
    void btopeninvClick();   // "开    票" / "退票", F12
    void ToolButton2Click(); // "删除": the line of the focused field
    void ToolButton3Click(); // "返    回"

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static constexpr int kLines = 5;
    enum Column { Name = 1, Quantity, Unit, Price, Amount, Tax };

    void buildWindow();
    QWidget* buildHeader();
    QWidget* buildItems();
    QWidget* buildFooter();
    QLineEdit* itemField(int line, int column) const;
    int lineOf(QObject* field) const; // 0..4, or -1
    int columnOf(QObject* field) const;

    void onShow();
    bool prepare(bool focusPayer);
    bool prepareNumber();
    void closeLater();
    void applyLocks(bool committing);

    void computeLineAmount(int line);
    void computeTotal();
    std::vector<int> checkLines();
    bool takeLines(const std::vector<int>& used);
    void showInvoice();
    bool issue(); // steps 2 to 8 of "开票"; false on every stop
    void clearFields();

    void productLookup(int line);
    void customerLookup();
    void saveCustomer();
    bool pick(const QVariantMap& arguments, QString* chosen);
    void openTaxList(QLineEdit* cell);
    void closeTaxList();
    void cancelTaxList();
    bool hasTypedLines() const;
    static bool isNumberColumn(int column);
    bool fieldAccepted(QLineEdit* field);
    QString lineAmountRefusal(int line) const;
    QString numbersRefusal(const std::vector<int>& used) const;

    AppServices& services_;
    Session& session_;
    Sql sql_;
    std::unique_ptr<IssuingPresenter> presenter_;

    bool returnMode_ = false;
    bool linesLoaded_ = false;
    int lookupLine_ = 0;
    QLineEdit* taxCell_ = nullptr; // the tax item cell under the open list
    bool shown_ = false;
    bool busy_ = false;          // between "开票" and its end
    bool checkingField_ = false; // a refusal's message is up: its focus change is no leaving of the field
    int currentLine_ = -1;       // the item line (0..4) last entered; "删除" clears it

    QPushButton* btopeninv;
    QPushButton* ToolButton2;
    QPushButton* ToolButton3;
    QLabel* Panel4;
    std::array<QLabel*, 3> helpTexts_{};
    QLineEdit* edt_opentime;
    QLineEdit* Edt_taxreg;
    QLineEdit* Edt_inunit;
    QLineEdit* Edt_minvno;
    QLineEdit* edt_machineno;
    QLineEdit* Edt_outUnit;
    QLineEdit* Edt_invcode;
    QLineEdit* Edt_invno;
    QLineEdit* e_ordinvno;
    QLineEdit* edt_oldinvcode;
    QLineEdit* Edt_cap;
    QLineEdit* edt_sum;
    QLineEdit* edt_openuser;
    QLineEdit* Edt_waterno;
    QComboBox* com_tax;
    // Per column (index = column - 1), the fields of lines 1..5.
    std::array<std::array<QLineEdit*, kLines>, 6> items_{};
};

} // namespace talvane
