// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;
class QStackedWidget;

namespace talvane {

struct AppServices;
class Session;

// The first start, when no database is configured yet: say why a database is needed and let the operator make a
// new SQLite database with its first administrator or choose an existing one (the database settings dialog).
// Accepted once "config.ini" names a database that opened.
class Tfrmfirststart : public QDialog {
    Q_OBJECT
  public:
    Tfrmfirststart(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void newClick();      // "新建数据库"
    void existingClick(); // "选择已有数据库"
    void browseClick();   // "..."
    void createClick();   // "创建"
    void exitClick();     // "退出"

  protected:
    // Leaving without a database ends the program: nothing works without one.
    void done(int result) override;

  private:
    QWidget* buildChoice();
    QWidget* buildCreation();
    // An error text for the operator, or empty when the fields describe a database that can be made.
    QString checkFields() const;
    std::optional<QString> createDatabase(const QString& path);

    AppServices& services_;
    Session& session_;
    QStackedWidget* pages_;
    QLineEdit* edtfile_ = nullptr;
    QLineEdit* edtadmin_ = nullptr;
    QLineEdit* edtpassword_ = nullptr;
    QLineEdit* edtpassword2_ = nullptr;
};

} // namespace talvane
