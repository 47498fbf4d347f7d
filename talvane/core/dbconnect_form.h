// SPDX-License-Identifier: MIT
#pragma once

#include "app_services.h"
#include "connection_string.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace talvane {

class Session;

// The database settings dialog: choose the database file or type a PostgreSQL connection (libpq's form), test
// it on the live connection, save the tested connection string to "config.ini". Leaving it without a successful test
// ends the program.
class Tfrmdbconnect : public QDialog {
    Q_OBJECT
  public:
    Tfrmdbconnect(AppServices& services, Session& session, QWidget* parent = nullptr);

    bool verified() const { return verified_; }

  public slots:
    void browseClick();
    void testClick();
    void saveClick();
    void exitClick();

  protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showStoredDatabase();
    std::optional<taldb::ConnectionSpec> chosenSpec();

    AppServices& services_;
    Session& session_;
    QLineEdit* edtdbname_;
    QLineEdit* edtdblog_;
    QLineEdit* edtpassword_;
    QPushButton* save_;
    QLabel* status_;
    QString chosenFile_;
    QString testedString_;
    bool verified_ = false;
};

} // namespace talvane
