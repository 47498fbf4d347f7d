// SPDX-License-Identifier: MIT
#include "manual_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace talvane {

// The search button and Return in the field both call findClick, so the two behave the same. The
// label beside the field reports the count that markAll sets.
ManualWindow::ManualWindow(const QString& manualFile, QWidget* parent)
    : QWidget(parent), edt_find_(new QLineEdit(this)), manual_(new QTextBrowser(this)), result_(new QLabel(this))
{
    setObjectName(QStringLiteral("frm_manual"));
    setWindowTitle(QStringLiteral("使用手册"));
    edt_find_->setObjectName(QStringLiteral("edt_find"));
    edt_find_->setPlaceholderText(QStringLiteral("输入要查找的文字，如“发票已经用完”"));
    edt_find_->setClearButtonEnabled(true);
    auto* find = new QPushButton(QStringLiteral("查找"), this);
    find->setObjectName(QStringLiteral("btn_find"));
    manual_->setObjectName(QStringLiteral("tb_manual"));
    // External links are not handed to the desktop's handler.
    manual_->setOpenExternalLinks(false);
    result_->setObjectName(QStringLiteral("lbl_found"));
    // Room for the longest count, so that the field beside it never squeezes it out of sight.
    result_->setMinimumWidth(result_->fontMetrics().horizontalAdvance(QStringLiteral("共 9999 处")) + 8);
    connect(find, &QPushButton::clicked, this, &ManualWindow::findClick);
    connect(edt_find_, &QLineEdit::returnPressed, this, &ManualWindow::findClick);

    if (QFileInfo::exists(manualFile)) {
        // The manual's own folder becomes the search path, so relative links and images inside the
        // manual resolve against it.
        manual_->setSearchPaths({QFileInfo(manualFile).absolutePath()});
        manual_->setSource(QUrl::fromLocalFile(manualFile));
    } else {
        // A missing manual still opens a readable window that names the path it looked for.
        manual_->setPlainText(QStringLiteral("找不到使用手册：%1\n请重新安装本软件。").arg(manualFile));
    }

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("查找："), this));
    bar->addWidget(edt_find_, 1);
    bar->addWidget(find);
    bar->addWidget(result_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(manual_, 1);
    resize(820, 640);
}

// Stores the text in marked_ so that findClick re-marks only when the text changes. It then
// collects every occurrence as a highlighted extra selection, which replaces any earlier marks. An
// empty text skips the loop, which clears the marks, the count and the label.
void ManualWindow::markAll(const QString& text)
{
    marked_ = text;
    QList<QTextEdit::ExtraSelection> marks;
    QTextCursor at(manual_->document());
    while (!text.isEmpty()) {
        // Each search starts from the previous match's cursor, so it resumes after that match and
        // matches never overlap: "aa" in "aaaa" is found twice, not three times.
        at = manual_->document()->find(text, at);
        if (at.isNull())
            break;
        QTextEdit::ExtraSelection mark;
        mark.cursor = at;
        mark.format.setBackground(QColor(255, 230, 120));
        marks << mark;
    }
    manual_->setExtraSelections(marks);
    found_ = static_cast<int>(marks.size());
    // For example, three matches give "共 3 处", none gives "没有找到", and an empty search blanks the
    // label.
    result_->setText(text.isEmpty() ? QString()
                     : found_ > 0   ? QStringLiteral("共 %1 处").arg(found_)
                                    : QStringLiteral("没有找到"));
}

void ManualWindow::findClick()
{
    const QString text = edt_find_->text().trimmed();
    // A changed text is marked afresh and the cursor goes to the top, so the first step lands on
    // the first occurrence.
    if (text != marked_) {
        markAll(text);
        manual_->moveCursor(QTextCursor::Start);
    }
    // With nothing marked there is nothing to step to, and the wrap below would only search again
    // in vain.
    if (text.isEmpty() || found_ == 0)
        return;
    // Past the last occurrence the search fails, so the cursor returns to the top and selects the
    // first one: with three matches and the third selected, the next click selects the first.
    if (!manual_->find(text)) {
        manual_->moveCursor(QTextCursor::Start);
        manual_->find(text);
    }
}

} // namespace talvane
