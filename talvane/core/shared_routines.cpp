// SPDX-License-Identifier: MIT
#include "shared_routines.h"

#include "gbk.h"
#include "prompt_service.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace talvane {

// Replaces the caller's query with a fresh one on db, binds the values in order and executes; a
// failed prepare or exec shows an error over parent and returns false.
bool RunStatement(QSqlQuery& query, const QSqlDatabase& db, PromptService& prompt, const QString& statement,
                  const QVariantList& values, QWidget* parent)
{
    query = QSqlQuery(db);
    // A statement counts as a select when its first character is s or S; the two error texts
    // differ only by the final exclamation mark.
    const bool isSelect = statement.left(1).toUpper() == QLatin1String("S");
    bool ok = query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok) {
        prompt.error(parent, isSelect ? QStringLiteral("数据库连接错误！") : QStringLiteral("数据库连接错误"));
        return false;
    }
    // Only statements that are not selects are finished, so a select's rows are still there for
    // the caller to walk with next.
    if (!isSelect)
        query.finish();
    return true;
}

QMdiSubWindow* FindOpenWindow(const QMdiArea& area, const QString& name)
{
    // Matches the object name of the widget inside each subwindow, skipping subwindows without a
    // widget; the first match in the area's list wins.
    for (QMdiSubWindow* window : area.subWindowList()) {
        if (window->widget() && window->widget()->objectName() == name)
            return window;
    }
    return nullptr;
}

QString LookupTaxItemName(int taxItemNo, QSqlQuery& query, const QSqlDatabase& db, PromptService& prompt)
{
    // An error, already shown by RunStatement, and a missing row both give an empty name.
    if (!RunStatement(query, db, prompt, QStringLiteral("select * from tb_slxx where slbh=?"), {taxItemNo}))
        return {};
    return query.next() ? query.value(QStringLiteral("Taxitem_name")).toString() : QString();
}

int GetDeviceState(DeviceFacade& device) { return device.deviceState(nullptr).code; }

namespace {

// The element is read with a 60-byte limit; when the device has no value for the key the field
// keeps what it held.
void readField(DeviceFacade& device, const char* key, QString& field, bool trim = true)
{
    if (auto value = device.element(ElementFamily::UserInfo, QString::fromLatin1(key), 60))
        field = trim ? value->trimmed() : *value;
}

} // namespace

bool ReadUserInfo(DeviceFacade& device, Ruserinfo& info, DeviceReply* reply)
{
    // The reply is handed out before the ok check, so a caller sees the device's answer on failure
    // too.
    const DeviceReply result = device.run(DeviceCommand::UserInfo);
    if (reply)
        *reply = result;
    if (!result.ok())
        return false;
    readField(device, "cardserial", info.cardserial);
    readField(device, "startuse_date", info.startuse_date);
    readField(device, "enduse_date", info.enduse_date);
    readField(device, "username", info.username);
    readField(device, "usercode", info.usercode);
    readField(device, "taxnumber", info.taxnumber);
    readField(device, "managercode", info.managercode);
    QString mode;
    readField(device, "declaremode", mode);
    bool numeric = false;
    // declaremode changes only when the device text is a whole number; otherwise the earlier value
    // stays.
    const int parsed = mode.toInt(&numeric);
    if (numeric)
        info.declaremode = parsed;
    readField(device, "decstddate", info.decstddate);
    readField(device, "invsenddate", info.invsenddate);
    readField(device, "endmakedate", info.endmakedate);
    readField(device, "invmaxmoney", info.invmaxmoney);
    readField(device, "maxinvtaxmoney", info.maxinvtaxmoney);
    readField(device, "maxrettaxmoney", info.maxrettaxmoney);
    // The PIN is the one field kept untrimmed, leading and trailing spaces included.
    readField(device, "userPin", info.userPin, false);
    return true;
}

namespace {

// A device rate in percent ("5", "17.5") as a fraction with four decimals ("0.0500", "0.1750"), computed on
// the decimal digits so that no binary rounding creeps in; half a unit of the last place rounds up. A text that
// is no rate stays as it is, so that saving it is refused rather than stored as a rate of 0.
QString rateAsFraction(const QString& percentText)
{
    // "17.5" splits into whole 17 and fraction "5", padded to "500000" millionths; 17,500,000 plus
    // 5,000, divided by 10,000, is 1750, shown as "0.1750".
    const QString text = percentText.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Longer fractions are cut to six places: "12.3456789" keeps "345678", so later digits never
    // take part in rounding.
    fraction = fraction.leftJustified(6, u'0', true);
    // An empty whole part, as in ".5", counts as 0; a negative whole part or an empty text is
    // returned unchanged.
    bool okWhole = whole.isEmpty(), okFraction = false;
    const qint64 wholeValue = whole.isEmpty() ? 0 : whole.toLongLong(&okWhole);
    const qint64 micro = fraction.toLongLong(&okFraction);
    if (!okWhole || !okFraction || wholeValue < 0 || text.isEmpty())
        return text;
    const qint64 percentMicro = wholeValue * 1000000 + micro;
    // The 5000 is half a ten-thousandth in these units: "0.005" gives 5,000 millionths and rounds
    // up to "0.0001".
    const qint64 tenThousandths = (percentMicro + 5000) / 10000;
    return QStringLiteral("%1.%2").arg(tenThousandths / 10000).arg(tenThousandths % 10000, 4, 10, QLatin1Char('0'));
}

QStringList namesOf(const QList<ReadoutColumn>& columns)
{
    QStringList names;
    for (const ReadoutColumn& column : columns)
        names << column.name;
    return names;
}

} // namespace

QList<ReadoutColumn> TaxItemColumns()
{
    return {{QStringLiteral("taxitemNumberNo"), QStringLiteral("税目索引号")},
            {QStringLiteral("itemChineseNameNo"), QStringLiteral("税目中文名称")},
            {QStringLiteral("taxRateNo"), QStringLiteral("税率")},
            {QStringLiteral("itemEnglishNameNo"), QStringLiteral("税目英文名称")}};
}

bool LoadTaxItems(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply)
{
    // Emptied before the device is asked, so that after a failed read no earlier item looks current.
    grid.clearRows();
    const DeviceReply result = device.run(DeviceCommand::TaxInfo);
    if (reply)
        *reply = result;
    if (!result.ok())
        return false;
    // The record count is read with a 40-byte limit; without it the load fails with the grid
    // already empty.
    const auto count = device.element(ElementFamily::TaxInfo, QStringLiteral("taxitemRecordNumber"), 40);
    if (!count)
        return false;
    const QStringList names = namesOf(TaxItemColumns());
    // A count that is not a number gives 0 records and a true result with an empty grid.
    const int n = count->trimmed().toInt();
    for (int i = 1; i <= n; ++i) {
        ReadoutRow row = ReadDeviceRecord(device, ElementFamily::TaxInfo, names, i, 40);
        // Only the rate column is rewritten; a record without a rate is appended as read.
        if (const auto rate = row.find(QStringLiteral("taxRateNo")); rate != row.end())
            *rate = rateAsFraction(*rate);
        grid.appendReadout(row);
    }
    return true;
}

QList<ReadoutColumn> InvoiceRollColumns()
{
    return {{QStringLiteral("rollNo"), QStringLiteral("卷号")},
            {QStringLiteral("invoiceCodeNo"), QStringLiteral("发票代码")},
            {QStringLiteral("startInvNo"), QStringLiteral("发票起始号码")},
            {QStringLiteral("endInvNo"), QStringLiteral("发票终止号码")}};
}

int LoadInvoiceRolls(ReadoutModel& grid, DeviceFacade& device, DeviceReply* reply)
{
    grid.clearRows();
    const DeviceReply result = device.run(DeviceCommand::SendDeliverInv);
    if (reply)
        *reply = result;
    if (!result.ok())
        return 0;
    const auto count = device.element(ElementFamily::DeliverInv, QStringLiteral("invoiceReel"), 20);
    if (!count)
        return 0;
    // Every column but the roll number comes from the device.
    const QStringList names = namesOf(InvoiceRollColumns()).mid(1);
    const int n = count->trimmed().toInt();
    for (int roll = 1; roll <= n; ++roll) {
        ReadoutRow row = ReadDeviceRecord(device, ElementFamily::DeliverInv, names, roll, 20);
        // The rolls are read in order and the first value missing ends the list.
        if (row.size() < names.size())
            return 0;
        // Roll numbers count from 1 in the order read, so the third record gets rollNo "3".
        row.insert(QStringLiteral("rollNo"), QString::number(roll));
        grid.appendReadout(row);
    }
    return 1;
}

namespace {

struct ClassRow {
    QString name;
    QString parent;
};

QTreeWidgetItem* addClassNode(QTreeWidgetItem& parent, const QString& caption)
{
    auto* node = new QTreeWidgetItem(&parent, QStringList{caption});
    // Classes carry image 1 and selected image 2, while FillClassTree gives the root image 0.
    node->setData(0, kImageRole, 1);
    node->setData(0, kSelectedImageRole, 2);
    return node;
}

// One pass over the class rows; returns how many nodes it placed and counts the rows left waiting.
int placeClasses(const QList<ClassRow>& rows, QTreeWidgetItem& root, int& pending)
{
    int placed = 0;
    pending = 0;
    for (const ClassRow& row : rows) {
        // A name already in the tree is never added again, so a repeated row or one placed in an
        // earlier pass is skipped.
        if (FindTreeNode(&root, row.name))
            continue;
        if (row.parent.isEmpty()) {
            addClassNode(root, row.name);
            ++placed;
        } else if (QTreeWidgetItem* parent = FindTreeNode(&root, row.parent)) {
            addClassNode(*parent, row.name);
            ++placed;
        } else {
            // The parent is not in the tree yet; a later pass may find it once the parent's own
            // row is placed.
            ++pending;
        }
    }
    return placed;
}

} // namespace

void FillClassTree(QTreeWidget& tree, const Sql& sql, const QString& statement, const QString& rootCaption)
{
    auto* root = new QTreeWidgetItem(&tree, QStringList{rootCaption});
    root->setData(0, kImageRole, 0);
    auto query = sql.select(statement);
    if (!query)
        return;
    // The rows are read once; the passes go over this list instead of asking the database again.
    QList<ClassRow> rows;
    while (query->next())
        rows.append({query->value(0).toString(), query->value(1).toString()});
    query.reset();
    int pending = 0;
    // Passes repeat until nothing waits or a pass places nothing. Rows B (parent A) then A: pass
    // one places A and leaves B waiting, pass two puts B under A. A row whose parent never appears
    // ends the loop outside the tree.
    do {
        const int placed = placeClasses(rows, *root, pending);
        root->setExpanded(true);
        if (placed == 0)
            break;
    } while (pending > 0);
}

QTreeWidgetItem* FindTreeNode(QTreeWidgetItem* start, const QString& text)
{
    if (!start)
        return nullptr;
    // Walks from start onward in the iterator's tree order and returns the first item whose
    // column-0 text matches exactly.
    for (QTreeWidgetItemIterator it(start); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

void CopyTreeNode(QTreeWidget& tree, const QTreeWidgetItem& node, QTreeWidgetItem& newParent)
{
    auto* copy = new QTreeWidgetItem(&newParent, QStringList{node.text(0)});
    for (int role : {kImageRole, kSelectedImageRole, kNodeDataRole})
        copy->setData(0, role, node.data(0, role));
    // Children are visited from last to first and each copy is appended to the new node, so the
    // copied children appear in reverse order.
    for (int i = node.childCount() - 1; i >= 0; --i) {
        if (const QTreeWidgetItem* child = node.child(i))
            CopyTreeNode(tree, *child, *copy);
    }
}

int PinyinInitial(const QByteArray& twoBytes, bool upper)
{
    struct Range {
        char letter;
        int from;
        int to;
    };
    static const Range ranges[] = {
        {'A', 0xB0A1, 0xB0C4}, {'B', 0xB0C5, 0xB2C0}, {'C', 0xB2C1, 0xB4ED}, {'D', 0xB4EE, 0xB6E9},
        {'E', 0xB6EA, 0xB7A1}, {'F', 0xB7A2, 0xB8C0}, {'G', 0xB8C1, 0xB9FD}, {'H', 0xB9FE, 0xBBF6},
        {'J', 0xBBF7, 0xBFA5}, {'K', 0xBFA6, 0xC0AB}, {'L', 0xC0AC, 0xC2E7}, {'M', 0xC2E8, 0xC4C2},
        {'N', 0xC4C3, 0xC5B5}, {'O', 0xC5B6, 0xC5BD}, {'P', 0xC5BE, 0xC6D9}, {'Q', 0xC6DA, 0xC8BA},
        {'R', 0xC8BB, 0xC8F5}, {'S', 0xC8F6, 0xCBF9}, {'T', 0xCBFA, 0xCDD9}, {'W', 0xCDDA, 0xCEF3},
        {'X', 0xCEF4, 0xD188}, {'Y', 0xD1B9, 0xD4D0}, {'Z', 0xD4D1, 0xD7F9},
    };
    // Fewer than two bytes give 0 in upper case or 32 in lower case.
    if (twoBytes.size() < 2)
        return upper ? 0 : 32;
    const int code = static_cast<unsigned char>(twoBytes[0]) * 256 + static_cast<unsigned char>(twoBytes[1]);
    // A code in no range leaves letter 0, so the result is 0 in upper case and 32 in lower case.
    int letter = 0;
    for (const Range& range : ranges) {
        if (code >= range.from && code <= range.to) {
            letter = range.letter;
            break;
        }
    }
    // Lower case is the upper-case ASCII letter plus 32, e.g. 'A' (65) becomes 'a' (97).
    return upper ? letter : letter + 32;
}

QByteArray PinyinInitials(const QByteArray& gbkText, bool upper)
{
    QByteArray code;
    for (qsizetype i = 0; i < gbkText.size();) {
        // A byte with its high bit set starts a two-byte character that becomes one letter; other
        // bytes are copied as they are.
        if ((static_cast<unsigned char>(gbkText[i]) & 0x80) != 0) {
            // PinyinInitial is always asked for upper case; the 32 for lower case is added here.
            const int letter = PinyinInitial(gbkText.mid(i, 2), true);
            code.append(static_cast<char>(upper ? letter : letter + 32));
            i += 2;
        } else {
            code.append(gbkText[i]);
            ++i;
        }
    }
    return code;
}

QString PinyinInitials(const QString& text, bool upper)
{
    return QString::fromLatin1(PinyinInitials(toGbk(text), upper));
}

namespace {

QString repeated(const QString& text, const QString& pad, int width)
{
    // Gives width - length + 1 copies of pad: length 2 and width 5 give four copies, length equal
    // to width gives one, and a text longer than width gets none.
    const qsizetype length = gbkLength(text);
    return length > width ? QString() : pad.repeated(width - length + 1);
}

} // namespace

QString PadRight(const QString& text, const QString& pad, int width) { return text + repeated(text, pad, width); }

QString PadLeft(const QString& text, const QString& pad, int width) { return repeated(text, pad, width) + text; }

} // namespace talvane
