#include "qt_services.h"

#include "../ui/message_form.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QProcess>

namespace talvane {

void QtPromptService::information(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}

void QtPromptService::error(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

bool QtPromptService::question(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtPromptService::confirm(QWidget* parent, const QString& text)
{
    return QMessageBox::information(parent, QStringLiteral("提示"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void QtPromptService::messageWindow(QWidget* parent, const QString& text)
{
    Tfrm_message window(parent);
    window.setText(text);
    window.raise();
    window.exec();
}

QString QtPromptService::openFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, {}, filter);
}

QString QtPromptService::saveFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, {}, filter);
}

QString QtPromptService::folder(QWidget* parent, const QString& caption)
{
    return QFileDialog::getExistingDirectory(parent, caption);
}

bool QtPromptService::printerPresent() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

int ModalDialogRunner::run(QDialog& dialog) { return dialog.exec(); }

void QtAppControl::endProgram()
{
    ended_ = true;
    QCoreApplication::exit(0);
}

bool QtAppControl::startProgram(const QString& name) { return QProcess::startDetached(name, {}); }

} // namespace talvane
