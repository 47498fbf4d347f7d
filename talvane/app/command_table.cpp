// SPDX-License-Identifier: MIT
#include "command_table.h"

#include "reporting/declaration_flow.h"

#include <map>

namespace talvane {

namespace {

// Splits a space-separated list of object names; with SkipEmptyParts, doubled blanks give no empty
// names.
QStringList names(const char* text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); }

// once, modal and modeless differ only in the Action they record. Each names a window to open and
// leaves the task empty.
Command once(const char* objects, std::vector<Guard> guards, const char* window)
{
    return Command{names(objects), std::move(guards), Action::Once, QString::fromLatin1(window), FollowUp::None, {}};
}

// Only modal takes a follow-up. It defaults to None; in the table only N52 and N54 pass another
// value.
Command modal(const char* objects, std::vector<Guard> guards, const char* window, FollowUp followUp = FollowUp::None)
{
    return Command{names(objects), std::move(guards), Action::Modal, QString::fromLatin1(window), followUp, {}};
}

Command modeless(const char* objects, std::vector<Guard> guards, const char* window)
{
    return Command{
        names(objects), std::move(guards), Action::Modeless, QString::fromLatin1(window), FollowUp::None, {}};
}

// No window name; the Action alone says what the command does.
Command builtIn(const char* objects, std::vector<Guard> guards, Action action)
{
    return Command{names(objects), std::move(guards), action, {}, FollowUp::None, {}};
}

// Carries a callable to run in place of a window; the Action is always Task.
Command task(const char* objects, std::vector<Guard> guards, CommandTask work)
{
    return Command{names(objects), std::move(guards), Action::Task, {}, FollowUp::None, std::move(work)};
}

// Builds a DeclarationFlow for this one call and runs the given kind of declaration; the flow
// lives only as long as the call.
void declare(DeclarationFlow::Kind kind, AppServices& services, Session& session, QWidget* parent)
{
    DeclarationFlow(services, session, parent).declare(kind);
}

// One entry per command. Several object names may share an entry, for example ToolButton3 and N44.
// findCommand takes the first entry that lists a name, so a name listed in two entries could only
// ever reach the first. frmbackinv and frmvalidinv each have two entries: modal from a toolbar
// button and modeless from a menu item.
std::vector<Command> buildCommands()
{
    using G = Guard;
    return {
        once("ToolButton1", {G::Training, G::NotConnected}, "frm_init"),
        once("ToolButton2 N13 N14 N15", {G::NotConnected}, "frm_inputInv"),
        modal("ToolButton3 N44", {G::NotConnected, G::CurrentInvoice}, "frm_openinv"),
        modal("ToolButton4", {G::NotConnected, G::CurrentInvoice}, "frmbackinv"),
        modeless("N45", {G::NotConnected, G::CurrentInvoiceOutsideTraining}, "frmbackinv"),
        modal("ToolButton5", {G::NotConnected, G::CurrentInvoiceOutsideTraining}, "frmvalidinv"),
        modeless("N46", {G::NotConnected, G::CurrentInvoiceOutsideTraining}, "frmvalidinv"),
        once("ToolButton12 N53", {}, "frm_shopInfo"),
        builtIn("ToolButton8 N40", {}, Action::LayoutTool),
        builtIn("ToolButton11 N56", {}, Action::ReLogin),
        builtIn("ToolButton10 N57", {}, Action::Exit),
        once("N4", {G::NotConnected, G::Training}, "frmuserinfo"),
        modal("N39", {G::NotConnected}, "Form7"),
        once("N3", {G::NotConnected, G::Training}, "frm_upcardInv"),
        once("N6", {}, "frm_paymode"),
        task("N41", {G::Training, G::NotConnectedWindow},
             [](AppServices& s, Session& session, QWidget* parent) {
                 declare(DeclarationFlow::Kind::NaturalMonth, s, session, parent);
             }),
        task("n42", {G::Training, G::NotConnected},
             [](AppServices& s, Session& session, QWidget* parent) {
                 declare(DeclarationFlow::Kind::Normal, s, session, parent);
             }),
        task("N20", {G::NotConnected, G::Training},
             [](AppServices& s, Session& session, QWidget* parent) {
                 DeclarationFlow(s, session, parent).writeBackTaxPaid();
             }),
        once("N27", {}, "frmreadunitinv"),
        modal("N29", {G::NotConnected, G::Training}, "Form2"),
        once("N5", {G::NotConnected}, "frmkinditem"),
        once("N10", {G::NotConnected, G::Training}, "frmdiarysend"),
        once("N11", {G::NotConnected, G::Training}, "frmdeclaredata"),
        once("N12", {G::NotConnected, G::Training}, "frminvsend"),
        once("N31", {G::NotConnected, G::Training}, "frm_invboolstat"),
        once("N16", {}, "frmcheck"),
        once("N47", {}, "frm_shopsell_day"),
        once("N48", {}, "frm_shopsell_stat"),
        once("N25", {G::NotConnected, G::Training}, "frmadjusttime"),
        once("N26", {G::NotConnected, G::Training}, "frmcheckdata"),
        once("N24", {}, "frm_makenormal"),
        once("N32", {}, "frm_inputuseinfo"),
        once("N30", {G::Training, G::NotConnected, G::StateNotSelfCheck}, "Form1"),
        once("N36", {G::NotConnected, G::StateSelfCheck}, "frm_selfcheck"),
        once("N22", {}, "frmusermanager"),
        modal("N23", {}, "frmchangepassword"),
        modal("N65", {}, "frm_guest"),
        modal("N28", {}, "frmcleardatabase"),
        modal("N52", {}, "frmdbconnect", FollowUp::ReopenDatabase),
        modal("N62", {}, "frm_databack"),
        modal("N63", {}, "frm_restore"),
        modal("N54", {}, "Form12", FollowUp::PowerCycleHint),
        modal("n80", {G::NotConnected, G::StateUninitialised}, "frm_xunlianset"),
        builtIn("N37", {}, Action::Connect),
        modal("N38", {}, "Form5"),
        modal("N70", {}, "frm_diagnostics"),
    };
}

// A menu entry: the fourth field is true and the entry is never hidden. The parent defaults to
// empty, as for every menu on the bar; N19 names N18 as its parent.
MenuItemSpec menu(const char* name, const char* caption, const char* parent = "")
{
    return MenuItemSpec{QString::fromLatin1(name), QString::fromUtf8(caption), QString::fromLatin1(parent), true,
                        false};
}

// A leaf item under the given parent. Hidden defaults to false; in buildMenus only N53, N27, N32
// and N24 pass true.
MenuItemSpec item(const char* name, const char* caption, const char* parent, bool hidden = false)
{
    return MenuItemSpec{QString::fromLatin1(name), QString::fromUtf8(caption), QString::fromLatin1(parent), false,
                        hidden};
}

// Each menu comes before its items. Every item name here has an entry in buildCommands, so an item
// that is triggered can be resolved through findCommand.
std::vector<MenuItemSpec> buildMenus()
{
    return {
        menu("N1", "基本信息管理"),
        item("N53", "商品设置", "N1", true),
        item("N65", "客户管理", "N1"),
        item("N6", "付款方式设置", "N1"),
        item("N40", "发票打印设置", "N1"),
        item("N39", "税控器版本信息", "N1"),
        menu("N8", "发票管理"),
        item("N13", "分发发票", "N8"),
        item("N14", "录入发票", "N8"),
        item("N15", "删除发票", "N8"),
        item("N3", "卡中未分发的发票", "N8"),
        item("N31", "发票卷信息汇总", "N8"),
        menu("N43", "开票"),
        item("N44", "开正常票", "N43"),
        item("N45", "退票", "N43"),
        item("N46", "废票", "N43"),
        menu("N18", "纳税申报"),
        menu("N19", "纳税申报", "N18"),
        item("N41", "自然月申报", "N19"),
        item("n42", "正常申报", "N19"),
        item("N20", "回写标志", "N18"),
        item("N29", "明细申报数据补录", "N18"),
        item("N27", "发票缴销", "N18", true),
        menu("N9", "税控数据上传"),
        item("N4", "用户信息上传", "N9"),
        item("N5", "税目信息上传", "N9"),
        item("N10", "日累计信息上传", "N9"),
        item("N11", "申报数据上传", "N9"),
        item("N12", "发票信息上传", "N9"),
        menu("N7", "统计查询"),
        item("N16", "发票数据查询", "N7"),
        item("N47", "商品销售日报表", "N7"),
        item("N48", "商品销售汇总表", "N7"),
        menu("N2", "税务稽查"),
        item("N25", "调整时间", "N2"),
        item("N26", "稽查数据", "N2"),
        item("N32", "写入发票使用信息", "N2", true),
        item("N24", "开票", "N2", true),
        menu("N58", "税控器自检"),
        item("N36", "税控器自检", "N58"),
        item("N30", "时间上传", "N58"),
        menu("N21", "系统管理"),
        item("N22", "用户管理", "N21"),
        item("N23", "修改密码", "N21"),
        item("N28", "数据库清空", "N21"),
        item("N52", "数据库设置", "N21"),
        item("N62", "数据备份", "N21"),
        item("N63", "数据恢复", "N21"),
        item("N54", "通讯端口设置", "N21"),
        item("n80", "训练状态", "N21"),
        item("N37", "联机", "N21"),
        item("N56", "重新登录", "N21"),
        item("N57", "退出系统", "N21"),
        menu("N17", "帮助"),
        item("N38", "软件版本", "N17"),
        item("N70", "导出诊断信息", "N17"),
    };
}

// Buttons are listed in display order. ToolButton6, ToolButton7 and ToolButton9 have empty
// captions and no entry in the command table.
std::vector<ToolButtonSpec> buildToolbar()
{
    auto button = [](const char* name, const char* caption) {
        return ToolButtonSpec{QString::fromLatin1(name), QString::fromUtf8(caption)};
    };
    return {
        button("ToolButton1", "初始化税控器"),
        button("ToolButton2", "发票管理"),
        button("ToolButton6", ""),
        button("ToolButton3", "开正常 票"),
        button("ToolButton4", "退 票"),
        button("ToolButton5", "废 票"),
        button("ToolButton7", ""),
        button("ToolButton12", "商品设置"),
        button("ToolButton8", "发票打印设置"),
        button("ToolButton9", ""),
        button("ToolButton11", "重新登录"),
        button("ToolButton10", "退出系统"),
    };
}

} // namespace

const std::vector<Command>& commandTable()
{
    // Built on the first call and kept until the program ends. C++ runs the initialisation of a
    // function-local static once, even when threads race to it. The vector never changes after
    // that, so findCommand can hand out pointers into it.
    static const std::vector<Command> table = buildCommands();
    return table;
}

// A linear scan. Returns nullptr for a name that has no command, such as the blank toolbar
// buttons.
const Command* findCommand(const QString& objectName)
{
    for (const Command& command : commandTable()) {
        if (command.names.contains(objectName))
            return &command;
    }
    return nullptr;
}

const std::vector<MenuItemSpec>& menuLayout()
{
    // Built once on the first call, like the command table.
    static const std::vector<MenuItemSpec> layout = buildMenus();
    return layout;
}

const std::vector<ToolButtonSpec>& toolbarLayout()
{
    static const std::vector<ToolButtonSpec> layout = buildToolbar();
    return layout;
}

// Each key ties a shortcut to a menu item and to the toolbar button with the same command, for
// example F2 to N44 and ToolButton3. N37 has no button, so its third field is empty.
const std::vector<CommandKey>& commandKeys()
{
    static const std::vector<CommandKey> keys{
        {QStringLiteral("N44"), QStringLiteral("F2"), QStringLiteral("ToolButton3")},      // 开正常票
        {QStringLiteral("N45"), QStringLiteral("F3"), QStringLiteral("ToolButton4")},      // 退票
        {QStringLiteral("N46"), QStringLiteral("F4"), QStringLiteral("ToolButton5")},      // 废票
        {QStringLiteral("N13"), QStringLiteral("F6"), QStringLiteral("ToolButton2")},      // 发票管理
        {QStringLiteral("N37"), QStringLiteral("F9"), QString()},                          // 联机
        {QStringLiteral("N57"), QStringLiteral("Ctrl+Q"), QStringLiteral("ToolButton10")}, // 退出系统
    };
    return keys;
}

QString menuMnemonic(const QString& menuName)
{
    // Only the ten menus on the bar have letters; N19, any item and any unknown name give an empty
    // string.
    static const std::map<QString, QString> letters{
        {QStringLiteral("N1"), QStringLiteral("B")},  {QStringLiteral("N8"), QStringLiteral("I")},
        {QStringLiteral("N43"), QStringLiteral("K")}, {QStringLiteral("N18"), QStringLiteral("S")},
        {QStringLiteral("N9"), QStringLiteral("U")},  {QStringLiteral("N7"), QStringLiteral("Q")},
        {QStringLiteral("N2"), QStringLiteral("J")},  {QStringLiteral("N58"), QStringLiteral("T")},
        {QStringLiteral("N21"), QStringLiteral("X")}, {QStringLiteral("N17"), QStringLiteral("H")},
    };
    const auto it = letters.find(menuName);
    return it == letters.end() ? QString() : it->second;
}

} // namespace talvane
