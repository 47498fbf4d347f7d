// SPDX-License-Identifier: MIT
// The soak driver: a counter that trades without anyone at the screen, for scripts/soak.sh.
//
//   talvane_soak_driver --folder DIR --port LINK --init
//   talvane_soak_driver --folder DIR --port LINK --count N [--seed S] [--declare-at K]
//
// The folder is the program folder: config.ini, the SQLite file talvane.db and the print folder. --init creates
// the database, brings the fresh device up to issuing (online, initialised, operator, rolls) and ends.
// Otherwise the driver goes online as talvane's main window does, resolves what an earlier run left staged, and
// issues until tb_bill holds N invoices: mostly normal invoices, some returns of earlier ones, some voids through
// the void window, and once the store reaches K invoices a normal declaration onto the removable disk.
//
// Its progress is the number of invoices in tb_bill and nothing else, so that a run killed at any moment goes
// on where the database says it stopped. The choice of the next operation depends on the seed and that number
// only: a killed run that restarts makes the same choice again. Every message the windows show goes to the
// standard output as one line "MESSAGE <kind>: <text>", counted by the script. Exits 0 when N is reached.
#include "connection_string.h"
#include "core/app_control.h"
#include "core/app_services.h"
#include "core/data_module.h"
#include "core/dialog_runner.h"
#include "core/ini_file.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "core/window_registry.h"
#include "decimal.h"
#include "issuing/invoice_commit.h"
#include "issuing/issuing_presenter.h"
#include "issuing/void_form.h"
#include "layout/layout_store.h"
#include "layout/standard_layout.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"
#include "reporting/declaration_flow.h"
#include "schema.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWidget>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace talvane;

// Every message goes to the standard output; questions are answered "yes" (go on with a pending declaration,
// overwrite, another card), as the clerk of a soak would.
class LoggedPrompt final : public PromptService {
  public:
    void information(QWidget*, const QString& text) override { say("information", text); }
    void warning(QWidget*, const QString& text) override { say("warning", text); }
    void error(QWidget*, const QString& text) override { say("error", text); }
    bool question(QWidget*, const QString& text) override { return say("question", text), true; }
    bool confirm(QWidget*, const QString& text) override { return say("confirm", text), true; }
    void messageWindow(QWidget*, const QString& text) override { say("window", text); }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString folder(QWidget*, const QString&) override { return {}; }

  private:
    static void say(const char* kind, const QString& text)
    {
        QString oneLine = text;
        oneLine.replace(u'\n', u' ');
        std::printf("MESSAGE %s: %s\n", kind, qPrintable(oneLine));
        std::fflush(stdout);
    }
};

// The declaration's dialogs: the medium dialog picks the removable disk, the end-date dialog takes the date it
// offers. Any other dialog is closed.
class ScriptedDialogs final : public DialogRunner {
  public:
    int run(QDialog& dialog) override
    {
        if (dialog.objectName() == QLatin1String("Form3")) {
            if (auto* disk = dialog.findChild<QRadioButton*>(QStringLiteral("r2")))
                disk->setChecked(true);
            dialog.setResult(QDialog::Accepted);
            return QDialog::Accepted;
        }
        if (dialog.objectName() == QLatin1String("Form11")) {
            dialog.setResult(QDialog::Accepted);
            return QDialog::Accepted;
        }
        std::printf("DIALOG closed: %s\n", qPrintable(dialog.objectName()));
        return QDialog::Rejected;
    }
};

class NoControl final : public AppControl {
  public:
    void endProgram() override {}
    bool endRequested() const override { return false; }
    bool startProgram(const QString&) override { return false; }
};

// The detail export after a removable-disk declaration has no disk here: the window is counted, not opened.
class DeclarationOpener final : public WindowOpener {
  public:
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    int runModal(const QString& name, const QVariantMap&, QVariantMap*) override
    {
        std::printf("WINDOW skipped: %s\n", qPrintable(name));
        return -1;
    }
};

struct Options {
    QString folder;
    QString port;
    bool init = false;
    int count = 0;
    quint64 seed = 1;
    int declareAt = -1;
};

std::optional<Options> parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto next = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        std::optional<QString> v;
        if (a == QLatin1String("--init")) {
            o.init = true;
            continue;
        }
        if (!(v = next()))
            return std::nullopt;
        if (a == QLatin1String("--folder"))
            o.folder = *v;
        else if (a == QLatin1String("--port"))
            o.port = *v;
        else if (a == QLatin1String("--count"))
            o.count = v->toInt();
        else if (a == QLatin1String("--seed"))
            o.seed = v->toULongLong();
        else if (a == QLatin1String("--declare-at"))
            o.declareAt = v->toInt();
        else
            return std::nullopt;
    }
    if (o.folder.isEmpty() || o.port.isEmpty() || (!o.init && o.count <= 0))
        return std::nullopt;
    return o;
}

QString dbPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("talvane.db")); }

// The schema, config.ini (connection, print folder), the taxpayer row, the three tax items and the standard
// layout: what a counter has after its first-start set-up.
bool createDatabase(const QString& folder)
{
    taldb::ConnectionSpec spec;
    spec.dataSource = dbPath(folder);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("create"));
        db.setDatabaseName(spec.dataSource);
        ok = db.open() && !taldb::createSchema(db);
        QSqlQuery q(db);
        // The taxpayer of the demo device's machine number (characters 5 to 16 of 6200000000000017).
        ok = ok && q.exec(QStringLiteral("insert into tb_identinfo (taxreg, corpname, machineno) values "
                                         "('110101000000001', '演示商贸有限公司', '000000000017')"));
        for (int i = 1; ok && i <= 3; ++i)
            ok =
                q.exec(QStringLiteral("insert into tb_slxx values (%1, 'null', '税目', 'null', 500, 1, '000000000017')")
                           .arg(i));
        ok = ok && invlayout::setDefaultLayout(db, invlayout::standardRetailLayout()).ok();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("create"));
    const IniFile config(configIniPath(folder));
    return ok &&
           config.write(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey),
                        taldb::buildConnectionString(spec)) &&
           config.write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                        QDir(folder).filePath(QStringLiteral("print")));
}

QString fenText(qint64 fen) { return QString::fromStdString(taldb::Money::fromMinorUnits(fen).toString()); }

class Driver {
  public:
    Driver(AppServices& services, Session& session, const Options& options)
        : services_(services), session_(session), options_(options)
    {
    }

    int run()
    {
        if (!startSession())
            return 1;
        // What the earlier run left staged is resolved first, as the issuing form does before its first invoice.
        InvoiceCommit(services_, session_, &parent_).recover();
        int stalled = 0;
        for (int stored = storedCount(); stored < options_.count; stored = storedCount()) {
            const bool progressed = step(stored);
            stalled = progressed ? 0 : stalled + 1;
            // The faults come and go; a long run of failures is a device that no longer answers.
            if (stalled > 2000) {
                std::printf("SOAK gave up at %d invoices\n", stored);
                return 1;
            }
            if (!progressed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("SOAK done: %d invoices stored\n", storedCount());
        return 0;
    }

  private:
    bool startSession()
    {
        const CommandResult online = services_.device.goOnline(QStringLiteral("com1"));
        if (online.failed()) {
            services_.prompt.information(&parent_, online.reply.text(30));
            return false;
        }
        services_.device.enterOperator(session_.operatorName());
        // As the main window does: the machine number keys this counter's staged invoices.
        const MachineInfoResult machine = services_.device.readMachineInfo();
        if (!machine.failed())
            session_.setMachineNo(machine.info.machineNo.trimmed().mid(4, 12));
        return true;
    }

    int storedCount() const
    {
        QSqlQuery q(services_.data.database());
        return q.exec(QStringLiteral("select count(*) from tb_bill")) && q.next() ? q.value(0).toInt() : -1;
    }

    bool declared()
    {
        const PendingDeclarationResult pending = services_.device.readPendingDeclaration();
        return !pending.failed() && pending.pending;
    }

    // One attempt at the operation that the store's size and the seed pick; true when it stored an invoice.
    bool step(int stored)
    {
        if (options_.declareAt >= 0 && stored >= options_.declareAt && !declarationDone_) {
            if (declared()) {
                declarationDone_ = true;
            } else {
                std::printf("OP declaration\n");
                DeclarationFlow(services_, session_, &parent_).declare(DeclarationFlow::Kind::Normal);
                return false;
            }
        }
        // A refused operation is not tried in the same way for ever: each try at the same size draws anew.
        triesAtSize_ = stored == lastSize_ ? triesAtSize_ + 1 : 0;
        lastSize_ = stored;
        std::mt19937_64 pick((options_.seed * 1000003ULL + static_cast<quint64>(stored)) * 131ULL +
                             static_cast<quint64>(triesAtSize_));
        const int roll = static_cast<int>(pick() % 100);
        if (!ensureStock())
            return false;
        if (roll < 5)
            return voidOne();
        if (roll < 12) {
            if (const auto original = returnable(pick))
                return issue(*original, pick);
        }
        return issue(std::nullopt, pick);
    }

    // Rolls: when the entered ones are used up, the next distributed roll is entered, and when none is left the
    // user card's segments are distributed first.
    bool ensureStock()
    {
        const CurrentInvoiceResult current = services_.device.readCurrentInvoice();
        if (current.is(CurrentInvoiceOutcome::Ready))
            return true;
        if (!current.is(CurrentInvoiceOutcome::UsedUp))
            return false;
        std::printf("OP roll\n");
        DeliverInvResult rolls = services_.device.readDeliveredRolls();
        if (!rolls.failed() && rolls.rolls.isEmpty()) {
            services_.device.deliverInvoices();
            rolls = services_.device.readDeliveredRolls();
        }
        if (rolls.failed() || rolls.rolls.isEmpty()) {
            std::printf("SOAK no roll to enter\n");
            return false;
        }
        return services_.device.inputInvoiceRoll(1).is(CommandOutcome::Done);
    }

    bool voidOne()
    {
        std::printf("OP void\n");
        const int before = storedCount();
        Tfrmvalidinv window(services_, session_, &parent_);
        window.show();
        if (auto* button = window.findChild<QAction*>(QStringLiteral("ToolButton1")))
            button->trigger();
        window.hide();
        return storedCount() > before;
    }

    struct Original {
        QString no;
        QString code;
        std::vector<TypedLine> lines;
    };

    // A normal invoice of the store that is neither returned nor voided, picked by the seed. The device finds the
    // invoice a return reverses by its number alone (the latest non-return invoice with that number), so only the
    // invoices of the newest invoice code are candidates: an older code's number may have been used again since.
    std::optional<Original> returnable(std::mt19937_64& pick)
    {
        const QString newest = QStringLiteral("(select max(invcode) from tb_bill where status in (1, 4))");
        QSqlQuery q(services_.data.database());
        if (!q.exec(QStringLiteral("select count(*) from tb_bill where status = 1 and invcode = ") + newest) ||
            !q.next() || q.value(0).toInt() == 0)
            return std::nullopt;
        const int index = static_cast<int>(pick() % static_cast<quint64>(q.value(0).toInt()));
        q.prepare(QStringLiteral("select invno, invcode from tb_bill where status = 1 and invcode = ") + newest +
                  QStringLiteral(" order by invno limit 1 offset ?"));
        q.addBindValue(index);
        if (!q.exec() || !q.next())
            return std::nullopt;
        Original o{q.value(0).toString(), q.value(1).toString(), {}};
        q.prepare(QStringLiteral("select shopname, shopnum, shopunint, shopprice, shopamount, shoptaxno from "
                                 "tb_bill_item where invno = ? and invcode = ?"));
        q.addBindValue(o.no);
        q.addBindValue(o.code);
        if (!q.exec())
            return std::nullopt;
        while (q.next())
            o.lines.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               fenText(q.value(3).toLongLong()), fenText(q.value(4).toLongLong()),
                               q.value(5).toString(), QString()});
        return o.lines.empty() ? std::nullopt : std::optional<Original>(o);
    }

    // "开票" as the issuing form does it: the recovery, the device's current number, the commit.
    bool issue(const std::optional<Original>& original, std::mt19937_64& pick)
    {
        std::printf(original ? "OP return\n" : "OP invoice\n");
        const int before = storedCount();
        InvoiceCommit commit(services_, session_, &parent_);
        if (!RecoveryAllowsIssuing(commit.recover()))
            return storedCount() > before;
        const CurrentInvoiceResult current = services_.device.readCurrentInvoice();
        const InvoiceCodeResult code = services_.device.readInvoiceCode();
        if (!current.is(CurrentInvoiceOutcome::Ready) || code.failed())
            return storedCount() > before;
        Invoice d;
        d.number = current.invoiceNo.trimmed();
        d.code = code.invoiceCode.trimmed();
        d.issueTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        d.operatorName = session_.operatorName();
        d.payer = QStringLiteral("顾客");
        d.payee = QStringLiteral("演示商贸有限公司");
        d.taxNumber = QStringLiteral("110101000000001");
        if (original) {
            d.kind = InvoiceKind::Return;
            d.returnedNo = original->no;
            d.returnedCode = original->code;
            for (const TypedLine& line : original->lines) {
                if (const auto entered = EntryLine(line))
                    d.lines.push_back(*entered);
            }
        } else {
            static const QString names[] = {QStringLiteral("苹果"), QStringLiteral("茶叶"), QStringLiteral("毛巾"),
                                            QStringLiteral("面包")};
            const int lines = 1 + static_cast<int>(pick() % 3);
            for (int i = 0; i < lines; ++i) {
                const qint64 quantity = 1 + static_cast<qint64>(pick() % 5);
                const qint64 price = 50 + static_cast<qint64>(pick() % 950);
                const TypedLine typed{names[pick() % 4], QString::number(quantity), QStringLiteral("个"),
                                      fenText(price),    fenText(quantity * price), QString::number(1 + pick() % 3),
                                      QString()};
                if (const auto entered = EntryLine(typed))
                    d.lines.push_back(*entered);
            }
        }
        commit.commit(d);
        return storedCount() > before;
    }

    AppServices& services_;
    Session& session_;
    const Options& options_;
    QWidget parent_;
    int lastSize_ = -1;
    int triesAtSize_ = 0;
    bool declarationDone_ = false;
};

bool initialiseDevice(DeviceFacade& device)
{
    return device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done) &&
           device.beginInit().is(CommandOutcome::Done) && device.initDevice().is(CommandOutcome::Done) &&
           device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done) &&
           device.deliverInvoices().is(CommandOutcome::Done) && !device.readDeliveredRolls().rolls.isEmpty() &&
           device.inputInvoiceRoll(1).is(CommandOutcome::Done);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr, "usage: talvane_soak_driver --folder DIR --port LINK (--init | --count N [--seed S] "
                             "[--declare-at K])\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("VARNOX_COM1", options->port.toLocal8Bit());
    QDir().mkpath(options->folder);
    if (options->init && !createDatabase(options->folder)) {
        std::fprintf(stderr, "could not create the database\n");
        return 1;
    }

    LoggedPrompt prompt;
    ScriptedDialogs dialogs;
    NoControl control;
    VarnoxDevice device;
    Tdata data(options->folder);
    if (const auto error = data.openFromConfig(); error) {
        std::fprintf(stderr, "database: %s\n", qPrintable(*error));
        return 1;
    }
    if (options->init) {
        if (!initialiseDevice(device)) {
            std::fprintf(stderr, "could not bring the device up to issuing\n");
            return 1;
        }
        std::printf("SOAK initialised\n");
        return 0;
    }
    PrintService printing(options->folder, prompt, dialogs);
    ReportEngine reports(printing, prompt, dialogs);
    AppServices services{prompt, dialogs, control, device, data, printing, reports};
    Session session(prompt);
    session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    DeclarationOpener opener;
    session.setWindowOpener(&opener);
    Driver driver(services, session, *options);
    return driver.run();
}
