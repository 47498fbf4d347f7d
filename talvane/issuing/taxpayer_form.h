// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QWidget>

class QAction;
class QGridLayout;
class QLineEdit;

namespace talvane {

class Session;
struct UserCardInfo;

// "纳税人基本信息": the taxpayer's data from the device's user card, with the tax office's name typed by the user,
// kept as the single row of tb_identinfo that the issuing forms and reports read.
class Tfrmuserinfo : public QWidget {
    Q_OBJECT
  public:
    Tfrmuserinfo(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {620, 420}; }

  public slots:
    void btnuploadClick(); // "纳税人信息上传": read the user card
    void btnreadClick();   // "读取": the saved row
    void btnupdateClick(); // "更新身份信息"
    void btnsaveClick();   // "保存"
    void btnexitClick();   // "退出"

  private:
    QLineEdit* addField(QGridLayout& grid, const QString& name, const QString& label, int row, int column);
    bool readFromDevice();
    bool showUserInfo(const UserCardInfo& info);
    void showDeclareStart();
    void showMachineNo();
    void showDeclareMode(int mode);
    bool saveRow();

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QAction* btnupload;
    QAction* btnsave;
    QLineEdit* edttaxreg;
    QLineEdit* edtmachineno;
    QLineEdit* edtcorpname;
    QLineEdit* edtrecordcode;
    QLineEdit* edttsamno;
    QLineEdit* edtmanagercode;
    QLineEdit* edtdeclare;
    QLineEdit* edtdeclarename;
    QLineEdit* edtmanagername;
    QLineEdit* edtstartuse;
    QLineEdit* edtenduse;
    QLineEdit* edtdeclarelate;
    QLineEdit* edtinvmoney;
    QLineEdit* edtmaxmoney;
    QLineEdit* edtretmoney;
    QLineEdit* edtupdeclaredate;
    QLineEdit* edtretinvdate;
};

} // namespace talvane
