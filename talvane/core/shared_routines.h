// SPDX-License-Identifier: MIT
#pragma once

#include "device_facade.h"
#include "readout_model.h"
#include "sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class QMdiArea;
class QMdiSubWindow;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace talvane {

class PromptService;

// Runs one statement on the query, rebound to the shared connection, with its values bound as parameters.
// A text starting with "S" (after upper-casing) is opened as a select and its rows stay readable; anything
// else is executed. An error shows "数据库连接错误！" for a select and "数据库连接错误" otherwise; the result
// tells the caller whether the statement worked.
bool RunStatement(QSqlQuery& query, const QSqlDatabase& db, PromptService& prompt, const QString& statement,
                  const QVariantList& values = {}, QWidget* parent = nullptr);

// The open MDI child whose widget has exactly this object name, or null.
QMdiSubWindow* FindOpenWindow(const QMdiArea& area, const QString& name);

// Taxitem_name of the tax item with this number; empty when there is none.
QString LookupTaxItemName(int taxItemNo, QSqlQuery& query, const QSqlDatabase& db, PromptService& prompt);

// The state number 0..6 that get_device_stateCmd reports.
int GetDeviceState(DeviceFacade& device);

// The taxpayer record of the user card.
struct Ruserinfo {
    QString cardserial;
    QString startuse_date;
    QString enduse_date;
    QString username;
    QString usercode;
    QString taxnumber;
    QString managercode;
    int declaremode = 0;
    QString decstddate;
    QString invsenddate;
    QString endmakedate;
    // Amounts are kept as the device's decimal texts ("0.00"), never as binary floating point.
    QString invmaxmoney;
    QString maxinvtaxmoney;
    QString maxrettaxmoney;
    QString userPin;
};

// False when get_user_infCmd fails (its reply goes to reply); fields whose key cannot be read keep their value.
bool ReadUserInfo(DeviceFacade& device, Ruserinfo& info, DeviceReply* reply = nullptr);

// The tax item grid: "taxitemNumberNo" (税目索引号), "itemChineseNameNo" (税目中文名称), "taxRateNo" (税率, a fraction
// "0.0000"), "itemEnglishNameNo" (税目英文名称).
QList<ReadoutColumn> TaxItemColumns();
// Replaces the rows with the device's tax items; false, with the grid untouched, when the tax information cannot
// be read. A value the device does not give leaves its cell empty.
bool LoadTaxItems(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply = nullptr);

// The roll grid: "rollNo" (卷号), "invoiceCodeNo" (发票代码), "startInvNo" (发票起始号码), "endInvNo" (发票终止号码).
QList<ReadoutColumn> InvoiceRollColumns();
// Replaces the rows with the invoice rolls the device has distributed; 1 when every listed roll was read, else 0.
// The grid is emptied before the device is asked, so that after a failure no earlier roll looks current; a roll
// that cannot be read whole is not shown.
int LoadInvoiceRolls(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply = nullptr);

// Builds the class tree from the statement's rows (class name, parent name) under a root node. Passes repeat while
// rows wait for their parent and stop when a pass places nothing, so rows whose parent never occurs are left out.
void FillClassTree(QTreeWidget& tree, const Sql& sql, const QString& statement, const QString& rootCaption);
// The first node from start onward (in tree order) whose caption equals text.
QTreeWidgetItem* FindTreeNode(QTreeWidgetItem* start, const QString& text);
// Copies node with its caption, images, data and (in reverse order) its children under newParent.
void CopyTreeNode(QTreeWidget& tree, const QTreeWidgetItem& node, QTreeWidgetItem& newParent);

// Roles under which tree nodes keep their image indexes and data.
inline constexpr int kImageRole = 0x0101;
inline constexpr int kSelectedImageRole = 0x0102;
inline constexpr int kNodeDataRole = 0x0103;

// The letter code of one GB2312 character (its two bytes), upper case or, with upper clear, plus 32.
int PinyinInitial(const QByteArray& twoBytes, bool upper);
// The pinyin-initials code of a GBK text: letters for double-byte characters, other bytes unchanged.
QByteArray PinyinInitials(const QByteArray& gbkText, bool upper);
QString PinyinInitials(const QString& text, bool upper);

// Pads a text of at most width GBK bytes with (width - length + 1) copies of pad; a longer text is unchanged.
QString PadRight(const QString& text, const QString& pad, int width);
QString PadLeft(const QString& text, const QString& pad, int width);

} // namespace talvane
