// SPDX-License-Identifier: MIT
#include "services.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace brevink {

namespace {

// The boxes carry the designer's caption and speak Chinese whatever translations are loaded.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    // The box has only an OK button, which is relabelled below. exec() runs it modally until it is
    // dismissed.
    QMessageBox box(icon, QStringLiteral("发票设置"), text, QMessageBox::Ok, parent);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("确定"));
    box.exec();
}

} // namespace

void QtDesignerServices::information(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::Information, text);
}

void QtDesignerServices::error(QWidget* parent, const QString& text) { showBox(parent, QMessageBox::Critical, text); }

bool QtDesignerServices::question(QWidget* parent, const QString& text)
{
    // Both buttons exist because the box is built with Yes and No, so their pointers are used
    // without a check. No is the default, and any result other than Yes gives false.
    QMessageBox box(QMessageBox::Question, QStringLiteral("发票设置"), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtDesignerServices::saveFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    // No starting directory is passed. The dialog returns an empty string when the operator
    // cancels.
    return QFileDialog::getSaveFileName(parent, caption, {}, filter);
}

int QtDesignerServices::runDialog(QDialog& dialog) { return dialog.exec(); }

std::optional<int> QtDesignerServices::chooseFontSize(QWidget* parent, int pointSize)
{
    bool ok = false;
    QFont preset;
    // A point size of 0 or less presets 8 points.
    preset.setPointSize(pointSize > 0 ? pointSize : 8);
    const QFont chosen = QFontDialog::getFont(&ok, preset, parent, QStringLiteral("字体"));
    // A cancelled dialog gives nothing. So does a chosen font that reports no point size, since
    // pointSize() is -1 for a pixel-sized font.
    if (!ok || chosen.pointSize() <= 0)
        return std::nullopt;
    return chosen.pointSize();
}

} // namespace brevink
