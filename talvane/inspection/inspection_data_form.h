// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QDateEdit;
class QLabel;
class QPushButton;

namespace talvane {

struct AppServices;
class Session;

// "稽查明细数据": the device writes the invoices of a period onto the inspector's card, card after card.
class Tfrmcheckdata : public QWidget {
    Q_OBJECT
  public:
    Tfrmcheckdata(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void BitBtn1Click(); // "稽查明细"
    void BitBtn2Click(); // "返   回"

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class CardChange { Written, Ended };
    CardChange changeCards();
    void setStatus(const QString& text);
    void finish();

    AppServices& services_;
    QDateEdit* dtstart;
    QDateEdit* dtend;
    QPushButton* BitBtn1;
    QLabel* s_info;
    QLabel* st_bar_panel0;
    bool busy_ = false;
};

} // namespace talvane
