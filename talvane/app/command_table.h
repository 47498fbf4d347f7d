// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// Tests run before a menu item or tool button opens its window, in the order listed.
enum class Guard {
    NotConnected,                  // "请先连接税控器"
    NotConnectedWindow,            // the same text in the message window
    Training,                      // "训练状态没有该功能"
    CurrentInvoice,                // outside training send_current_invCmd must succeed; in training the counter
                                   // must not pass the limit ("发票已经用完")
    CurrentInvoiceOutsideTraining, // send_current_invCmd outside training only
    StateNotSelfCheck,             // device state 1 refuses: "未初始化状态"
    StateSelfCheck,                // device state other than 1 refuses: "非自检状态"
    StateUninitialised,            // device state other than 1 refuses: "税控器已经初始化"
};

enum class Action {
    Once,       // the MDI child named by window, opened once and brought to the front afterwards
    Modal,      // the dialog named by window, made anew, run modally and freed
    Modeless,   // the window named by window, made anew as a free-standing window each time
    Connect,    // "联机"
    ReLogin,    // "重新登录"
    Exit,       // "退出系统"
    LayoutTool, // start the layout designer
    Task,       // run the command's task, which shows no window of its own (the declarations)
};

// The work of a Task command, with the main window as the parent of its dialogs and messages.
using CommandTask = std::function<void(AppServices& services, Session& session, QWidget* parent)>;

// What the main window does after a modal dialog closes.
enum class FollowUp {
    None,
    PowerCycleHint, // accepted: "请先关闭税控器电源，再重新连接税控器"
    ReopenDatabase, // close the connection and open it again from "config.ini"
};

struct Command {
    QStringList names; // object names of the menu items and tool buttons that run it
    std::vector<Guard> guards;
    Action action;
    QString window; // component name for Once, Modal and Modeless
    FollowUp followUp = FollowUp::None;
    CommandTask task; // for Task
};

const std::vector<Command>& commandTable();
const Command* findCommand(const QString& objectName);

// Menus and items in display order. An entry with an empty caption is a separator.
struct MenuItemSpec {
    QString name;
    QString caption;
    QString parent; // object name of the menu holding it; empty for a top-level menu
    bool isMenu = false;
    bool alwaysHidden = false;
};
const std::vector<MenuItemSpec>& menuLayout();

struct ToolButtonSpec {
    QString name;
    QString caption; // empty for a separator
};
const std::vector<ToolButtonSpec>& toolbarLayout();

// The keys of the everyday commands. Each belongs to one menu item (owner), which shows it; the tool button of the
// same command names it in its tool tip.
struct CommandKey {
    QString owner;
    QString key; // as QKeySequence reads it: "F2", "Ctrl+Q"
    QString toolButton;
};
const std::vector<CommandKey>& commandKeys();

// The mnemonic letter of a top-level menu ("I" for "发票管理"), or empty.
QString menuMnemonic(const QString& menuName);

} // namespace talvane
