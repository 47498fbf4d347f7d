// SPDX-License-Identifier: MIT
#include "qt_services.h"

#include "ui/message_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QSpacerItem>

namespace talvane {

namespace {

// The boxes speak Chinese whatever the system's language and whatever translations are loaded.
int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons)
{
    // The box lives on the stack, and exec() runs its own event loop, so the call blocks until the
    // operator closes it and the box is destroyed on return.
    QMessageBox box(icon, caption, text, buttons, parent);
    // Each standard button gets a fixed Chinese label whatever translation is loaded.
    const std::pair<QMessageBox::StandardButton, const char16_t*> labels[] = {{QMessageBox::Ok, u"确定"},
                                                                              {QMessageBox::Cancel, u"取消"},
                                                                              {QMessageBox::Yes, u"是"},
                                                                              {QMessageBox::No, u"否"}};
    for (const auto& [button, label] : labels) {
        // button() gives null for a button the box was not built with, so an OK-only box relabels
        // just its OK button.
        if (QAbstractButton* shown = box.button(button))
            shown->setText(QString::fromUtf16(label));
    }
    // A short message makes a narrow box, and the window manager then cuts its caption to "税…": the box keeps
    // room for the whole caption beside the title bar's buttons. QMessageBox sizes itself, so the room is a
    // spacer in its own layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // Pixels allowed for the title bar's own buttons beyond the caption's width.
        constexpr int kTitleBarButtons = 140;
        // For example, a caption 60 pixels wide in the box's font gives a 200-pixel spacer.
        const int width = box.fontMetrics().horizontalAdvance(caption) + kTitleBarButtons;
        // The spacer sits in a new row spanning every column with zero height, so it widens the
        // box without adding visible space; the Minimum horizontal policy keeps it from shrinking
        // below that width.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // The button the operator pressed comes back as exec()'s result, which question() and
    // confirm() compare with Yes and Ok.
    return box.exec();
}

} // namespace

void QtPromptService::information(QWidget* parent, const QString& text)
{
    // Plain boxes are captioned with the program's title; only question() and confirm() use "提示".
    showBox(parent, QMessageBox::Information, programTitle(), text, QMessageBox::Ok);
}

void QtPromptService::warning(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::Warning, programTitle(), text, QMessageBox::Ok);
}

void QtPromptService::error(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::Critical, programTitle(), text, QMessageBox::Ok);
}

bool QtPromptService::question(QWidget* parent, const QString& text)
{
    // Any result but Yes counts as No.
    return showBox(parent, QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtPromptService::confirm(QWidget* parent, const QString& text)
{
    // Any result but OK counts as Cancel.
    return showBox(parent, QMessageBox::Information, QStringLiteral("提示"), text,
                   QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtPromptService::messageWindow(QWidget* parent, const QString& text)
{
    Tfrm_message window(parent);
    window.setText(text);
    // The window is raised before exec() blocks, so it opens in front of the other windows.
    window.raise();
    window.exec();
}

QString QtPromptService::openFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    // With no starting directory, the dialog picks its own; an empty result means the operator
    // cancelled.
    return QFileDialog::getOpenFileName(parent, caption, {}, filter);
}

QString QtPromptService::saveFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, {}, filter);
}

QString QtPromptService::saveFileNameFrom(QWidget* parent, const QString& caption, const QString& filter,
                                          const QString& name)
{
    // The proposed name goes in as the dialog's starting directory argument, so it may be a bare
    // file name or a whole path.
    return QFileDialog::getSaveFileName(parent, caption, name, filter);
}

QString QtPromptService::folder(QWidget* parent, const QString& caption)
{
    // Only directories can be chosen; an empty result means cancel.
    return QFileDialog::getExistingDirectory(parent, caption);
}

QString QtPromptService::folderFrom(QWidget* parent, const QString& caption, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

// The dialog's exec() code is passed through unchanged: Accepted, Rejected or whatever value
// done() set.
int ModalDialogRunner::run(QDialog& dialog) { return dialog.exec(); }

void QtAppControl::endProgram()
{
    // The flag is set first: QCoreApplication::exit only takes effect once control returns to the
    // event loop, and code still running after endProgram() can check endRequested().
    ended_ = true;
    QCoreApplication::exit(0);
}

// The program is started with no arguments and is not tied to this process; false means it could
// not be started.
bool QtAppControl::startProgram(const QString& name) { return QProcess::startDetached(name, {}); }

} // namespace talvane
