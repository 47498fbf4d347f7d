// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace talvane {

class GridTools;
class QueryGridModel;
class Session;

// "用户管理": adds, changes and deletes operator accounts. Passwords are stored only as salted hashes, so the
// window never shows one; the logged-in operator and the last administrator stay as they are.
class Tfrmusermanager : public QWidget {
    Q_OBJECT
  public:
    Tfrmusermanager(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void DBGrid1CellClick(); // a row chosen in the list
    void btnaddClick();      // "新增"
    void btnmodifyClick();   // "修改"
    void btnsaveClick();     // "保存"
    void btndeleteClick();   // "删除"
    void btnreturnClick();   // "返回"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Entry {
        int number = 0;
        QString name;
        int privilege = -1;
        QString password; // trimmed; empty when none was typed
    };
    void buildControls();
    void listOperators();
    std::optional<int> selectedNumber() const;
    // The boxes checked in the order the operator reads them; empty after a message.
    std::optional<Entry> readEntry(bool passwordRequired);
    bool nameTakenByAnother(const QString& name, int number);
    bool isLastAdministrator(int number);
    void finishWrite(const QString& message);

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QueryGridModel* model_;
    QTableView* DBGrid1;
    GridTools* tools_ = nullptr;
    QLineEdit* edtuserno;
    QLineEdit* edtusername;
    QComboBox* cmbprivilege;
    QLineEdit* edtpassword;
    QLineEdit* edtconfirm;
    QPushButton* btnadd;
    QPushButton* btnmodify;
    QPushButton* btnsave;
    QPushButton* btndelete;
};

} // namespace talvane
