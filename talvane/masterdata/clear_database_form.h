// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;

namespace talvane {

struct AppServices;
class Session;

// "数据库清空": deletes the chosen groups of data (this counter's taxpayer information, invoices of a date range and
// goods sales; the shop's products) together in one transaction, after the operator has read what goes and a backup
// holds any invoice row it takes.
class Tfrmcleardatabase : public QDialog {
    Q_OBJECT
  public:
    Tfrmcleardatabase(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void BitBtn1Click();   // "清空"
    void BitBtn2Click();   // "返回"
    void CheckBox2Click(); // "发票明细数据": the date range shows with it

  private:
    struct Removal {
        QString text;
        bool invoiceRows = false;
    };
    std::optional<Removal> chosenRemoval();
    bool clearChosenGroups();
    QString startText() const;
    QString endText() const;
    QList<QWidget*> dateRange() const;

    AppServices& services_;
    Session& session_;
    QCheckBox* CheckBox1; // "基本信息数据"
    QCheckBox* CheckBox2; // "发票明细数据"
    QCheckBox* CheckBox3; // "项目商品数据"
    QCheckBox* CheckBox4; // "商品销售数据"
    QLabel* Label1;
    QLabel* Label2;
    QDateEdit* DateTimePicker1; // "起始日期"
    QDateEdit* DateTimePicker2; // "终止日期"
};

} // namespace talvane
