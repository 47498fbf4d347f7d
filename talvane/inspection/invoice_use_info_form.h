// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <optional>

class QDateEdit;
class QPushButton;

namespace talvane {

struct AppServices;
class Session;

// "写入发票使用信息": the invoice use of a period written to the user card, card after card, with the
// identity password when the device asks for it.
class Tfrm_inputuseinfo : public QWidget {
    Q_OBJECT
  public:
    Tfrm_inputuseinfo(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void BitBtn1Click(); // "写使用信息"
    void BitBtn2Click(); // "返   回"

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void writeUseInfo();
    void writeWithPassword();
    bool changeCards(const QString& firstPrompt, const std::optional<QString>& password);

    AppServices& services_;
    Session& session_;
    QDateEdit* dtstart;
    QDateEdit* dtend;
    QPushButton* BitBtn1;
    bool running_ = false;
};

} // namespace talvane
