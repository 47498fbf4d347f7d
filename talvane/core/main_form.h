#pragma once

#include "app_services.h"
#include "command_table.h"
#include "main_state.h"
#include "window_registry.h"

#include <QMainWindow>
#include <QSqlQuery>

class QLabel;
class QMdiArea;
class QMovie;

namespace talvane {

class Tfrm_process;
struct LoginResult;

// The MDI main window: menus, toolbar, status bar, the state every other window reads, the connection to the
// device and the dispatch of every menu item and tool button through its guards.
class TMainForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TMainForm(AppServices& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    AppServices& services() { return services_; }
    MainState& state() { return state_; }
    const MainState& state() const { return state_; }
    WindowRegistry& windows() { return windows_; }
    QMdiArea* mdiArea() const { return mdi_; }
    Tfrm_process* busyWindow() const { return busy_; }
    QSqlQuery& declareFlagQuery() { return q_declare_flag_; }

    // Takes over a successful login: operator, status bar, privilege view, operator name of the data module.
    void applyLogin(const LoginResult& login);
    // Runs the guards and the action of a menu item or tool button by its object name; false when a guard
    // refused or nothing is registered for it.
    bool dispatch(const QString& objectName);
    // The first connection after login (also queued from the first show).
    void startSession();
    // "联机".
    void connectDevice();
    void reLogin();
    void setTraining(bool on);
    // The message window routine.
    void showMessageWindow(const QString& text);
    // Busy window on/off as posted events, so that they take effect while a device call waits.
    void postBusy(bool on);
    void showBusy();
    void hideBusy();
    // Re-enables menu items whose windows were registered after construction.
    void refreshEnabledItems();

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void startAnimation();
    QAction* actionNamed(const QString& name) const;
    void applyPrivilegeView();
    bool passes(Guard guard);
    bool currentInvoiceCheck();
    void run(const Command& command);
    void openOnce(const QString& name);
    void runModal(const QString& name);
    QString readPort();
    void readMachineNumber();
    void runPortDialog();
    void runTrainingDialog();
    void runDatabaseSettings();
    void runVersionWindow();

    AppServices& services_;
    MainState state_;
    WindowRegistry windows_;
    QMdiArea* mdi_;
    Tfrm_process* busy_;
    QLabel* panels_[3] = {};
    QMovie* animation_ = nullptr;
    QSqlQuery q_declare_flag_;
    bool sessionStarted_ = false;
};

inline const char* const kMainCaption = "岚众税控器管理软件";
inline const char* const kTrainingCaption = "岚众税控器管理软件－训练状态";

} // namespace talvane
