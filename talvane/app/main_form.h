// SPDX-License-Identifier: MIT
#pragma once

#include "command_table.h"
#include "core/app_services.h"
#include "core/window_registry.h"
#include "decimal.h"

#include <QDate>
#include <QMainWindow>
#include <QSqlDatabase>
#include <functional>

class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMovie;

namespace talvane {

class Session;
class Tfrm_process;

// The open MDI child whose widget has exactly this object name, or null.
QMdiSubWindow* FindOpenWindow(const QMdiArea& area, const QString& name);

// The invoices of one day for the status bar; read is false when the database could not be read.
struct TodaysSales {
    qint64 count = 0;
    taldb::Money total;
    bool read = false;
};
TodaysSales readTodaysSales(const QSqlDatabase& db, QDate day, const QString& trainingCode);

// The MDI main window: menus, toolbar, status bar, the connection to the device, and the dispatch of every menu
// item and tool button through its guards to the window registered for it. The state other windows read lives
// in the session, which this window shows (caption, status bar, privilege view, busy window) as it changes.
class TMainForm : public QMainWindow, public WindowOpener {
    Q_OBJECT
  public:
    TMainForm(AppServices& services, Session& session, const WindowRegistry& windows, QWidget* parent = nullptr);
    ~TMainForm() override;

    QMdiArea* mdiArea() const { return mdi_; }
    Tfrm_process* busyWindow() const { return busy_; }

    // Runs the guards and the action of a menu item or tool button by its object name; false when a guard
    // refused or nothing is registered for it.
    bool dispatch(const QString& objectName);
    // The first connection after login (also queued from the first show).
    void startSession();
    // "联机".
    void connectDevice();
    void reLogin();

    QWidget* open(const QString& name) override;
    using WindowOpener::runModal;
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void assignCommandKeys();
    void startAnimation();
    void listenToSession();
    QAction* actionNamed(const QString& name) const;
    void refreshEnabledItems();
    void showOperator();
    void applyPrivilegeView();
    void showTraining(bool on);
    void showBusy(bool on);
    void closeFrameWithItsWindow(QMdiSubWindow* sub, QWidget* window);
    bool passes(Guard guard);
    bool deviceStateIs(int wanted, const QString& refusal);
    bool currentInvoiceCheck();
    void run(const Command& command);
    void openModeless(const QString& name);
    void followUp(FollowUp what, int result);
    void startLayoutTool();
    void showTodaysSales();
    void showSetupChecklist();
    void showWorkDone();
    void showWorkDoneWhenClosed(QWidget* window);
    void addManualItem();
    void addPrinterItem();
    void openManual();
    void rememberFrame(QWidget* frame, QWidget* content, std::function<QRect()> area);
    QRect screenArea() const;
    QString readPort();
    bool goOnline();
    void readMachineNumber();

    AppServices& services_;
    Session& session_;
    const WindowRegistry& windows_;
    QMdiArea* mdi_;
    Tfrm_process* busy_;
    QLabel* panels_[3] = {};
    QLabel* today_ = nullptr;
    QDockWidget* setupDock_ = nullptr;
    bool setupComplete_ = false;
    QMovie* animation_ = nullptr;
    bool sessionStarted_ = false;
};

inline const char* const kMainCaption = "岚众税控器管理软件";
inline const char* const kTrainingCaption = "岚众税控器管理软件－训练状态";

} // namespace talvane
