// SPDX-License-Identifier: MIT
#include "invoice_stock_form.h"

#include "core/device_facade.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/readout_model.h"
#include "core/session.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Column keys of the roll grid. rollNo is what Edit1 shows and what entry turns into the record
// number; the code, start and end columns identify a roll by content rather than by position.
const QString kRollNo = QStringLiteral("rollNo");
const QString kCode = QStringLiteral("invoiceCodeNo");
const QString kStart = QStringLiteral("startInvNo");
const QString kEnd = QStringLiteral("endInvNo");

// The device's message as the operator sees it: the first 30 bytes of the message buffer.
constexpr qsizetype kMessageBytes = 30;

// Keeps the window's commands off while one device command runs: the library lets window messages through
// during a wait, and a second command must not start meanwhile.
class ToolbarLock {
  public:
    // Disabling here and re-enabling in the destructor brings the toolbar back on every return
    // path, including the early returns after a failed command.
    explicit ToolbarLock(QToolBar& toolbar) : toolbar_(toolbar) { toolbar_.setEnabled(false); }
    ~ToolbarLock() { toolbar_.setEnabled(true); }
    ToolbarLock(const ToolbarLock&) = delete;
    ToolbarLock& operator=(const ToolbarLock&) = delete;

  private:
    QToolBar& toolbar_;
};

// A roll's identity independent of its row. enterRoll compares the one captured before the re-read
// with the one at row k-1 afterwards to prove the device still lists the chosen roll there.
struct RollRange {
    QString code;
    QString start;
    QString end;
    bool operator==(const RollRange&) const = default;
};

// Callers pass chosenRow_ or k-1; every field is trimmed, so padding in the device's text does not
// make two equal rolls compare unequal.
RollRange rangeAt(const ReadoutModel& rolls, int row)
{
    return {rolls.text(row, kCode).trimmed(), rolls.text(row, kStart).trimmed(), rolls.text(row, kEnd).trimmed()};
}

} // namespace

Tfrm_inputInv::Tfrm_inputInv(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), rolls_(new ReadoutModel(InvoiceRollColumns(), this))
{
    setObjectName(QStringLiteral("frm_inputInv"));
    setWindowTitle(QStringLiteral("分发－录入发票"));

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ToolBar1"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only action, gives it an object name and connects it to the slot; the action is
    // returned so the ones toggled later can be kept in members.
    const auto action = [&](const char* name, const QString& text, void (Tfrm_inputInv::*slot)()) {
        QAction* a = toolbar_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    ToolButton1 = action("ToolButton1", QStringLiteral("分发发票"), &Tfrm_inputInv::ToolButton1Click);
    t_input = action("t_input", QStringLiteral("录入发票"), &Tfrm_inputInv::t_inputClick);
    t_del = action("t_del", QStringLiteral("删除发票"), &Tfrm_inputInv::t_delClick);
    action("ToolButton4", QStringLiteral("退出"), &Tfrm_inputInv::ToolButton4Click);
    // Entry and deletion stay off until sg_1Click sees a chosen row with a non-blank roll number.
    t_input->setEnabled(false);
    t_del->setEnabled(false);

    sg_1 = new QTableView(this);
    sg_1->setObjectName(QStringLiteral("sg_1"));
    // GridTools sits between the view and rolls_; view row numbers must go through
    // tools_->sourceRow before they index the model.
    tools_ = new GridTools(sg_1, rolls_, this);
    sg_1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_1->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_1->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_1->verticalHeader()->hide();
    sg_1->horizontalHeader()->setStretchLastSection(true);
    // A mouse click and a keyboard move of the current row both choose a roll, so the choice
    // follows whichever the operator uses.
    connect(sg_1, &QTableView::clicked, this, &Tfrm_inputInv::sg_1Click);
    connect(sg_1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { sg_1Click(current); });

    auto* listGroup = new QGroupBox(QStringLiteral("已分发未录入的发票信息"), this);
    listGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto* listLayout = new QVBoxLayout(listGroup);
    listLayout->addWidget(tools_);
    listLayout->addWidget(sg_1);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Read-only: the roll number comes only from the chosen grid row, never from typing.
    Edit1->setReadOnly(true);
    auto* chosenGroup = new QGroupBox(QStringLiteral("要删除或录入的卷"), this);
    chosenGroup->setObjectName(QStringLiteral("GroupBox2"));
    auto* chosen = new QHBoxLayout(chosenGroup);
    auto* caption = new QLabel(QStringLiteral("卷号:"), chosenGroup);
    caption->setBuddy(Edit1);
    chosen->addWidget(caption);
    chosen->addWidget(Edit1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar_);
    layout->addWidget(listGroup, 1);
    layout->addWidget(chosenGroup);
}

void Tfrm_inputInv::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is prepared once, when it first shows; bringing it to the front again reads nothing.
    if (event->spontaneous() || shown_)
        return;
    shown_ = true;
    FormShow();
}

void Tfrm_inputInv::FormShow()
{
    clearChoice();
    // An invoice clerk enters rolls but neither distributes nor deletes them.
    ToolButton1->setVisible(session_.administrator());
    t_del->setVisible(session_.administrator());
    // In training mode the grid is emptied and no device command is sent.
    if (session_.training()) {
        rolls_->clearRows();
        return;
    }
    refresh();
}

void Tfrm_inputInv::sg_1Click(const QModelIndex& index)
{
    // -1 means nothing is chosen. Edit1 then empties, and both actions are enabled only while the
    // roll number shown is not blank.
    chosenRow_ = index.isValid() ? tools_->sourceRow(index.row()) : -1;
    Edit1->setText(chosenRow_ >= 0 ? rolls_->text(chosenRow_, kRollNo) : QString());
    const bool chosen = !Edit1->text().trimmed().isEmpty();
    t_input->setEnabled(chosen);
    t_del->setEnabled(chosen);
}

void Tfrm_inputInv::clearChoice()
{
    // Calling sg_1Click directly resets chosenRow_ to -1 and disables entry and deletion even when
    // clearing the index emits no signal.
    sg_1->clearSelection();
    sg_1->setCurrentIndex(QModelIndex());
    sg_1Click(QModelIndex());
}

void Tfrm_inputInv::showFailure(const DeviceReply& reply, const QString& fallback)
{
    // A blank device message is replaced by the caller's fallback text.
    const QString text = reply.text(kMessageBytes).trimmed();
    services_.prompt.information(this, text.isEmpty() ? fallback : text);
}

bool Tfrm_inputInv::refresh()
{
    DeviceReply reply;
    // Any result below 1, zero included, is treated as a failure and reported.
    const int read = LoadInvoiceRolls(*rolls_, services_.device, &reply);
    // Invoice codes are twenty digits: every column takes the width of what it holds.
    sg_1->resizeColumnsToContents();
    // The choice is dropped after every read, successful or not, because the same row may now hold
    // another roll.
    clearChoice();
    if (read < 1) {
        showFailure(reply, QStringLiteral("读取已分发发票信息失败"));
        return false;
    }
    return true;
}

void Tfrm_inputInv::ToolButton1Click()
{
    if (session_.training()) {
        // Training hands out one made-up roll of 200 invoices.
        rolls_->clearRows();
        rolls_->appendReadout({{kRollNo, QStringLiteral("1")},
                               {kCode, QString::fromLatin1(kTrainingInvoiceCode)},
                               {kStart, QStringLiteral("1")},
                               {kEnd, QString::number(kTrainingInvoiceLimit)}});
        clearChoice();
        return;
    }
    // The lock lasts until return, so it covers both the command and the refresh after it.
    const ToolbarLock lock(*toolbar_);
    const CommandResult delivered = services_.device.deliverInvoices();
    if (delivered.failed()) {
        showFailure(delivered.reply, QStringLiteral("分发发票失败"));
        return;
    }
    refresh();
}

void Tfrm_inputInv::t_inputClick()
{
    if (Edit1->text().trimmed().isEmpty())
        return;
    if (session_.training()) {
        rolls_->clearRows();
        clearChoice();
        // Training entry only empties the grid and sets the session's training counter to 1.
        session_.setTrainingCounter(1);
        return;
    }
    const ToolbarLock lock(*toolbar_);
    enterRoll();
}

// The device enters record k of the roll list it answered last, so the list is read again just before, and the
// roll at k must still be the one the operator chose: another command in between (another window's, say) would
// leave some other answer behind.
void Tfrm_inputInv::enterRoll()
{
    // k and the chosen range must be taken before refresh, which clears Edit1 and chosenRow_. A
    // non-numeric roll number gives 0 and fails the k < 1 check.
    const int k = Edit1->text().trimmed().toInt();
    const RollRange chosen = rangeAt(*rolls_, chosenRow_);
    if (!refresh())
        return;
    // Example: the operator chose roll number 3, so k = 3. After the re-read, row 2 must hold the
    // same code, start and end. If the list now has two rows, or row 2 is another roll, the
    // operator must choose again and nothing is entered.
    if (k < 1 || k > rolls_->rowCount() || rangeAt(*rolls_, k - 1) != chosen) {
        services_.prompt.information(this, QStringLiteral("已分发的发票已经改变，请重新选择要录入的卷"));
        return;
    }
    const CommandResult entered = services_.device.inputInvoiceRoll(k);
    if (entered.failed()) {
        showFailure(entered.reply, QStringLiteral("录入发票失败"));
        return;
    }
    refresh();
}

void Tfrm_inputInv::t_delClick()
{
    // chosenRow_ is checked as well, because deleteRoll reads the roll's range from that row.
    if (Edit1->text().trimmed().isEmpty() || chosenRow_ < 0)
        return;
    if (!services_.prompt.question(this, QStringLiteral("确认删除吗？")))
        return;
    if (session_.training()) {
        rolls_->clearRows();
        clearChoice();
        session_.setTrainingCounter(1);
        return;
    }
    const ToolbarLock lock(*toolbar_);
    deleteRoll();
}

void Tfrm_inputInv::deleteRoll()
{
    // Unlike entry, deletion sends the roll's code and number range rather than its position, and
    // no list is re-read before the command.
    const RollRange roll = rangeAt(*rolls_, chosenRow_);
    const CommandResult deleted = services_.device.deleteInvoiceRoll(roll.code, roll.start, roll.end);
    if (deleted.failed()) {
        showFailure(deleted.reply, QStringLiteral("删除发票失败"));
        return;
    }
    refresh();
}

void Tfrm_inputInv::ToolButton4Click() { close(); }

} // namespace talvane
