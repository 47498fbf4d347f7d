// SPDX-License-Identifier: MIT
#include "void_form.h"

#include "core/data_module.h"
#include "core/gbk.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "decimal.h"
#include "decimal_sql.h"
#include "invoice_commit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

constexpr int kVoidStatus = 3;
constexpr qsizetype kMessageBytes = 30;
const QString kNoCode = QStringLiteral("未能读取当前发票号码和发票代码");

QLineEdit* readOnlyField(const QString& name, int maxLength, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

// What the operator reads when a device read fails: the device's message, or the text given when it had none.
QString failureText(const DeviceReply& reply, const QString& otherwise)
{
    const QString text = reply.text(kMessageBytes).trimmed();
    return text.isEmpty() ? otherwise : text;
}

// While voiding, input reaches only the void window and what it raises (its messages): no other window can start
// device work in between, such as an invoice issued under a number the run is about to void, which would leave
// the run's next void row with a number the device never voided.
class InputGate final : public QObject {
  public:
    explicit InputGate(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputGate() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

  protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!isInput(event->type()))
            return false;
        const auto* widget = qobject_cast<QWidget*>(target);
        if (!widget || belongsToWindow(widget))
            return false;
        // An accepted override keeps the key from firing another window's shortcut.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }

  private:
    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
        }
    }
    bool belongsToWindow(const QWidget* widget) const
    {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (w == window_)
                return true;
        }
        return false;
    }

    QWidget* window_;
};

// The busy window for as long as a run lasts.
class BusyGuard {
  public:
    explicit BusyGuard(Session& session) : session_(session) { session_.setBusy(true); }
    ~BusyGuard() { session_.setBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    Session& session_;
};

} // namespace

Tfrmvalidinv::Tfrmvalidinv(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frmvalidinv"));
    setWindowTitle(QStringLiteral("废票"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto action = [&](const char* name, const QString& text, void (Tfrmvalidinv::*slot)()) {
        QAction* a = toolbar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    ToolButton1 = action("ToolButton1", QStringLiteral("   废　票   "), &Tfrmvalidinv::ToolButton1Click);
    ToolButton3 = action("ToolButton3", QStringLiteral("　停　止　"), &Tfrmvalidinv::ToolButton3Click);
    ToolButton2 = action("ToolButton2", QStringLiteral("　返　回　"), &Tfrmvalidinv::ToolButton2Click);
    ToolButton3->setEnabled(false);
    // Keys as in the issuing form: F12 does the window's work; the run stops with F11, and F10 closes the window.
    // The keys are named in the tool tips, since the captions stay as they are.
    const auto keyed = [](QAction* a, QKeySequence key, const QString& what) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(what, key.toString(QKeySequence::NativeText)));
    };
    keyed(ToolButton1, QKeySequence(Qt::Key_F12), QStringLiteral("废票"));
    keyed(ToolButton3, QKeySequence(Qt::Key_F11), QStringLiteral("停止"));
    keyed(ToolButton2, QKeySequence(Qt::Key_F10), QStringLiteral("返回"));

    edtinvcode = readOnlyField(QStringLiteral("edtinvcode"), 20, this);
    edtinvno = readOnlyField(QStringLiteral("edtinvno"), 8, this);
    edtopentime = readOnlyField(QStringLiteral("edtopentime"), 0, this);
    e_water = readOnlyField(QStringLiteral("e_water"), 20, this);

    RadioButton1 = new QRadioButton(QStringLiteral("废单张发票"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("废全部发票"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("废部分发票"), this);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    RadioButton1->setChecked(true);
    for (QRadioButton* radio : {RadioButton1, RadioButton2, RadioButton3})
        connect(radio, &QRadioButton::toggled, this, &Tfrmvalidinv::RadioButtonClick);

    edtendinvno = new QLineEdit(this);
    edtendinvno->setObjectName(QStringLiteral("edtendinvno"));
    edtendinvno->setMaxLength(8);
    edtendinvno->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtendinvno));
    connect(edtendinvno, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    Label5 = new QLabel(QStringLiteral("截止发票号："), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setBuddy(edtendinvno);

    auto* fields = new QGridLayout;
    const auto row = [&](int r, const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        fields->addWidget(label, r, 0);
        fields->addWidget(field, r, 1);
    };
    row(0, QStringLiteral("发票代码："), edtinvcode);
    row(1, QStringLiteral("发票号："), edtinvno);
    row(2, QStringLiteral("税控器时间："), edtopentime);
    row(3, QStringLiteral("税控码："), e_water);

    auto* ways = new QGroupBox(this);
    ways->setObjectName(QStringLiteral("RadioGroup1"));
    auto* waysLayout = new QHBoxLayout(ways);
    waysLayout->addWidget(RadioButton1);
    waysLayout->addWidget(RadioButton2);
    waysLayout->addWidget(RadioButton3);
    auto* end = new QHBoxLayout;
    end->addWidget(Label5);
    end->addWidget(edtendinvno, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addLayout(fields);
    layout->addWidget(ways);
    layout->addLayout(end);
    layout->addStretch(1);
    RadioButtonClick();
}

void Tfrmvalidinv::RadioButtonClick()
{
    const bool range = RadioButton3->isChecked();
    Label5->setVisible(range);
    edtendinvno->setVisible(range);
}

void Tfrmvalidinv::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        showCurrent();
}

void Tfrmvalidinv::showCurrent()
{
    if (session_.training()) {
        edtinvno->setText(trainingNumber());
        edtinvcode->setText(session_.trainingCode());
    } else if (const CurrentInvoiceResult current = currentInvoice(); current.failed()) {
        // Used up goes on: the time still shows.
        say(current.reply.text(kMessageBytes));
        return;
    }
    readTime();
}

void Tfrmvalidinv::ToolButton1Click()
{
    const InputGate gate(this);
    ToolButton1->setEnabled(false);
    End end = End::Enabled;
    if (RadioButton1->isChecked()) {
        // A close while the single void lets events run waits for it, like a close during a run.
        running_ = true;
        end = voidSingle();
        running_ = false;
    } else {
        setRunning(true);
        {
            BusyGuard busy(session_);
            end = RadioButton2->isChecked() ? voidWholeRoll() : voidRange();
        }
        setRunning(false);
    }
    ToolButton1->setEnabled(end == End::Enabled);
}

void Tfrmvalidinv::ToolButton2Click() { close(); }

void Tfrmvalidinv::ToolButton3Click() { stopAsked_ = true; }

void Tfrmvalidinv::closeEvent(QCloseEvent* event)
{
    // The run is still using this window; it ends after the invoice in hand and the window stays.
    if (running_) {
        stopAsked_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tfrmvalidinv::reject()
{
    if (running_) {
        stopAsked_ = true;
        return;
    }
    QDialog::reject();
}

Tfrmvalidinv::End Tfrmvalidinv::voidSingle()
{
    QCoreApplication::processEvents();
    const bool training = session_.training();
    if (training) {
        if (session_.trainingCounter() > kTrainingInvoiceLimit) {
            say(QStringLiteral("票已用完"));
            return End::Enabled;
        }
        edtinvno->setText(trainingNumber());
        edtinvcode->setText(session_.trainingCode());
        say(QStringLiteral("废票成功!"));
        e_water->setText(PadRight(QString(), QStringLiteral("*"), 19));
        session_.setTrainingCounter(session_.trainingCounter() + 1);
    } else {
        if (const CurrentInvoiceResult current = currentInvoice(); !current.is(CurrentInvoiceOutcome::Ready)) {
            say(failureText(current.reply, kNoCode));
            return End::Enabled;
        }
        // Read before the row is staged, so that the staged row carries this void's time.
        if (!readTimeForVoid() || !voidOnDevice())
            return End::Enabled;
        say(QStringLiteral("废票成功!"));
        if (!readWaterCode())
            return End::Enabled;
    }
    if (training)
        readTime();
    if (!insertVoidRow())
        return End::Enabled;
    if (training)
        return End::Enabled;
    if (const CurrentInvoiceResult next = currentInvoice(); !next.is(CurrentInvoiceOutcome::Ready)) {
        raise();
        activateWindow();
        say(next.reply.text(kMessageBytes));
        return End::Disabled;
    }
    return End::Enabled;
}

Tfrmvalidinv::End Tfrmvalidinv::voidWholeRoll()
{
    const bool training = session_.training();
    if (training)
        readTime();
    else if (!readTimeForVoid())
        return End::Enabled;
    if (training) {
        if (session_.trainingCounter() > kTrainingInvoiceLimit) {
            say(QStringLiteral("票已用完"));
            return End::Enabled;
        }
        edtinvno->setText(trainingNumber());
        edtinvcode->setText(session_.trainingCode());
    } else if (const CurrentInvoiceResult current = currentInvoice(); !current.is(CurrentInvoiceOutcome::Ready)) {
        say(failureText(current.reply, kNoCode));
        return End::Enabled;
    }
    // The roll is the one in hand: when the device goes on with a roll of another code, that roll is not voided.
    const QString rollCode = edtinvcode->text();
    while (goOn()) {
        if (training) {
            e_water->setText(PadRight(QString(), QStringLiteral("*"), 19));
            session_.setTrainingCounter(session_.trainingCounter() + 1);
        } else if (!voidOnDevice() || !readWaterCode()) {
            return End::Enabled;
        }
        if (!insertVoidRow())
            return End::Enabled;
        if (training) {
            if (session_.trainingCounter() > kTrainingInvoiceLimit) {
                say(QStringLiteral("票已用完"));
                return End::Enabled;
            }
            edtinvno->setText(trainingNumber());
        } else if (const CurrentInvoiceResult next = currentInvoice(); !next.is(CurrentInvoiceOutcome::Ready)) {
            // The end of the roll, or a read that failed: either way the run cannot tell which invoice is next.
            say(failureText(next.reply, kNoCode));
            return End::Enabled;
        } else if (edtinvcode->text() != rollCode) {
            say(QStringLiteral("发票代码%1的发票已全部作废。税控器已转到下一卷（发票代码%2），这一卷没有作废。")
                    .arg(rollCode, edtinvcode->text()));
            return End::Enabled;
        }
    }
    return End::Enabled;
}

Tfrmvalidinv::End Tfrmvalidinv::voidRange()
{
    // Training counts invoices that never reach the device; a range would void real ones.
    if (session_.training()) {
        say(QStringLiteral("训练状态没有该功能"));
        return End::Enabled;
    }
    if (!readTimeForVoid())
        return End::Enabled;
    if (const CurrentInvoiceResult current = currentInvoice(); !current.is(CurrentInvoiceOutcome::Ready)) {
        say(failureText(current.reply, kNoCode));
        return End::Enabled;
    }
    while (goOn()) {
        // An empty or invalid end number reads as 0, which lies below every invoice number.
        const int last = edtendinvno->text().trimmed().toInt();
        const int number = edtinvno->text().toInt();
        if (last < number) {
            say(QStringLiteral("截止发票号输入错误"));
            return End::Enabled;
        }
        if (!voidOnDevice())
            return End::Enabled;
        if (number == last) {
            raise();
            activateWindow();
            say(QStringLiteral("废票成功"));
        }
        if (!readWaterCode() || !insertVoidRow())
            return End::Enabled;
        if (const CurrentInvoiceResult next = currentInvoice(); !next.is(CurrentInvoiceOutcome::Ready)) {
            say(failureText(next.reply, kNoCode));
            return End::Enabled;
        }
        if (last < edtinvno->text().toInt())
            return End::Enabled;
    }
    return End::Enabled;
}

// Both fields are cleared first, so that a failed read never leaves an earlier number or code to be staged with
// the next void; a code that cannot be read fails the whole read.
CurrentInvoiceResult Tfrmvalidinv::currentInvoice()
{
    edtinvno->clear();
    edtinvcode->clear();
    CurrentInvoiceResult current = services_.device.readCurrentInvoice();
    if (!current.is(CurrentInvoiceOutcome::Ready))
        return current;
    edtinvno->setText(current.invoiceNo.trimmed());
    const InvoiceCodeResult code = services_.device.readInvoiceCode();
    if (code.failed() || code.invoiceCode.trimmed().isEmpty()) {
        current.outcome = CurrentInvoiceOutcome::Failed;
        current.reply = code.reply;
        return current;
    }
    edtinvcode->setText(code.invoiceCode.trimmed());
    return current;
}

// A failed read leaves the field empty rather than keep the time of an earlier read.
DeviceTimeResult Tfrmvalidinv::readTime()
{
    edtopentime->clear();
    DeviceTimeResult time = services_.device.readDeviceTime();
    if (!time.failed())
        edtopentime->setText(time.time.trimmed().left(20));
    return time;
}

// The time for the void rows about to be staged; false, with the reason shown, when the device did not tell it.
bool Tfrmvalidinv::readTimeForVoid()
{
    const DeviceTimeResult time = readTime();
    if (time.failed() || edtopentime->text().isEmpty()) {
        say(failureText(time.reply, QStringLiteral("未能读取税控器时间")));
        return false;
    }
    return true;
}

// The tax-control code of the void just made. When it cannot be read, the void stays staged: the next recovery
// (the next void, "开票" or start) stores it with the code from the device's record of the number.
bool Tfrmvalidinv::readWaterCode()
{
    e_water->clear();
    const WaterCodeResult water = services_.device.readWaterCode();
    if (water.failed() || water.waterCode.trimmed().isEmpty()) {
        say(QStringLiteral("未能读取作废发票（号码%1）的税控码：%2。该废票已保留，下次废票或开票时从税控器读回。")
                .arg(edtinvno->text(), failureText(water.reply, QStringLiteral("税控器没有回答"))));
        return false;
    }
    e_water->setText(water.waterCode);
    return true;
}

QVariantList Tfrmvalidinv::voidRow(const QString& waterCode) const
{
    const QString blank = QStringLiteral(" ");
    return {edtinvno->text(),
            taldb::toSqlValue(taldb::Money{}),
            QStringLiteral("零"),
            edtopentime->text(),
            session_.operatorName(),
            blank,
            kVoidStatus,
            blank,
            blank,
            blank,
            0,
            edtinvcode->text(),
            waterCode};
}

// The device voids its current number (the one shown). The row is staged first, so that a void the device made
// reaches the database even when its answer is lost on the line or the program stops before the row is written.
bool Tfrmvalidinv::voidOnDevice()
{
    InvoiceCommit commit(services_, session_, this);
    // What an earlier run left staged is settled first; it tells the operator itself when it cannot be.
    if (!RecoveryAllowsIssuing(commit.recover()) || !commit.stageVoid(voidRow(QString())))
        return false;
    if (const CommandResult voided = services_.device.voidInvoice(); voided.failed()) {
        // Voided or not, the device tells at the next recovery (the next void, "开票", the next start); asking it
        // now would wait on a dead line a second time.
        say(voided.reply.text(kMessageBytes).trimmed());
        return false;
    }
    return true;
}

bool Tfrmvalidinv::insertVoidRow()
{
    const QVariantList row = voidRow(e_water->text().trimmed());
    if (session_.training())
        return sql_.execute(QStringLiteral("insert into tb_billtrain (invno, netprice, capprice, opentime, oprator, "
                                           "paymode, status, ordinvno, reserve, guestname, itemcount, invcode, "
                                           "watercode, machineno) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                            QVariantList(row) << session_.machineNo());
    return InvoiceCommit(services_, session_, this).storeVoid(row);
}

void Tfrmvalidinv::say(const QString& text) { services_.prompt.information(this, text); }

QString Tfrmvalidinv::trainingNumber() const
{
    return PadLeft(QString::number(session_.trainingCounter()), QStringLiteral("0"), 7);
}

bool Tfrmvalidinv::goOn()
{
    // Input too: "停止" and Esc are read here, between two invoices.
    QCoreApplication::processEvents();
    return !stopAsked_;
}

void Tfrmvalidinv::setRunning(bool running)
{
    running_ = running;
    stopAsked_ = false;
    ToolButton2->setEnabled(!running);
    ToolButton3->setEnabled(running);
    for (QWidget* control : {static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton2),
                             static_cast<QWidget*>(RadioButton3), static_cast<QWidget*>(edtendinvno)})
        control->setEnabled(!running);
}

} // namespace talvane
