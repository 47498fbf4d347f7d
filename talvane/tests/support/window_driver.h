// SPDX-License-Identifier: MIT
#pragma once

// Drives real windows the way an operator does: keys into fields (so that validators and edit signals run),
// presses on buttons, picks in combo boxes, rows in grids. A control that is missing, of another kind, or that
// the operator could not use (disabled) fails the test instead of being skipped silently. Test targets using
// this header link Qt6::Test.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace talvane::fixtures {

class WindowDriver {
  public:
    explicit WindowDriver(QWidget& window) : window_(window) {}

    QWidget& window() const { return window_; }

    // The child with this object name and kind; null, with a failed test, when there is none.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        T* found = window_.findChild<T*>(name);
        if (!found) {
            if (const QObject* other = window_.findChild<QObject*>(name)) {
                ADD_FAILURE() << name.toStdString() << " is a " << other->metaObject()->className() << ", not a "
                              << T::staticMetaObject.className();
            } else {
                ADD_FAILURE() << "no control named " << name.toStdString() << " in "
                              << window_.objectName().toStdString();
            }
        }
        return found;
    }

    // Types the text key by key at the end of what the field holds.
    void type(const QString& field, const QString& text) const
    {
        QWidget* w = usable(field);
        if (!w)
            return;
        w->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->end(false);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString ch = text.mid(i, n);
            if (n == 1 && ch.at(0).unicode() < 0x80)
                QTest::keyClick(w, ch.at(0).toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
            i += n - 1;
        }
    }

    // Empties the field as an operator does: everything selected, then deleted.
    void clear(const QString& field) const
    {
        QWidget* w = usable(field);
        if (!w)
            return;
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
    }

    // Presses a button, or triggers a menu or toolbar action, by its object name.
    void press(const QString& name) const
    {
        if (auto* action = window_.findChild<QAction*>(name)) {
            if (!action->isEnabled())
                ADD_FAILURE() << "action " << name.toStdString() << " is disabled";
            else
                action->trigger();
            return;
        }
        auto* button = qobject_cast<QAbstractButton*>(find<QWidget>(name));
        if (!button) {
            if (window_.findChild<QWidget*>(name))
                ADD_FAILURE() << name.toStdString() << " is no button";
            return;
        }
        if (!button->isEnabled())
            ADD_FAILURE() << name.toStdString() << " is disabled";
        else
            button->click();
    }

    // Picks the entry with exactly this text, as a click in the open list does.
    void pick(const QString& comboName, const QString& entry) const
    {
        auto* combo = qobject_cast<QComboBox*>(usable(comboName));
        if (!combo)
            return;
        const int index = combo->findText(entry, Qt::MatchExactly);
        if (index < 0) {
            QStringList entries;
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
            ADD_FAILURE() << comboName.toStdString() << " has no entry \"" << entry.toStdString() << "\" among \""
                          << entries.join(QStringLiteral("\", \"")).toStdString() << "\"";
            return;
        }
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
    }

    // Selects a grid row as a click on its first cell does; doubleClickRow also opens it.
    void selectRow(const QString& grid, int row) const { clickRow(grid, row, false); }
    void doubleClickRow(const QString& grid, int row) const { clickRow(grid, row, true); }

    // A key (Enter, F1, F12, ...) pressed in a control, or in the window's focused control.
    void key(const QString& control, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        if (QWidget* w = usable(control))
            QTest::keyClick(w, k, modifiers);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget* focused = window_.focusWidget();
        QTest::keyClick(focused ? focused : &window_, k, modifiers);
    }

    // The text a label, field, button, combo box, text box or spin box shows.
    QString text(const QString& name) const
    {
        QWidget* w = find<QWidget>(name);
        if (!w)
            return {};
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->currentText();
        if (auto* textEdit = qobject_cast<QTextEdit*>(w))
            return textEdit->toPlainText();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return plain->toPlainText();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            return spin->text();
        ADD_FAILURE() << name.toStdString() << " (" << w->metaObject()->className() << ") shows no text";
        return {};
    }

    // Clicks a grid's column header with the mouse, as an operator sorts by that column.
    void clickHeader(const QString& grid, int section) const
    {
        auto* view = qobject_cast<QTableView*>(usable(grid));
        if (!view)
            return;
        QHeaderView* header = view->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // The texts a grid shows in one column, from top to bottom.
    QStringList column(const QString& grid, int column) const
    {
        auto* view = find<QAbstractItemView>(grid);
        QStringList texts;
        for (int row = 0; view && view->model() && row < view->model()->rowCount(); ++row)
            texts << view->model()->index(row, column).data(Qt::DisplayRole).toString();
        return texts;
    }

    // The text a grid shows in one cell.
    QString cell(const QString& grid, int row, int column) const
    {
        auto* view = find<QAbstractItemView>(grid);
        if (!view || !view->model())
            return {};
        const QModelIndex index = view->model()->index(row, column);
        if (!index.isValid()) {
            ADD_FAILURE() << grid.toStdString() << " has no cell " << row << "," << column;
            return {};
        }
        return index.data(Qt::DisplayRole).toString();
    }

  private:
    QWidget* usable(const QString& name) const
    {
        QWidget* w = find<QWidget>(name);
        if (w && !w->isEnabled()) {
            ADD_FAILURE() << name.toStdString() << " is disabled";
            return nullptr;
        }
        return w;
    }

    void clickRow(const QString& grid, int row, bool twice) const
    {
        auto* view = qobject_cast<QAbstractItemView*>(usable(grid));
        if (!view)
            return;
        const QModelIndex index = view->model() ? view->model()->index(row, 0) : QModelIndex();
        if (!index.isValid()) {
            ADD_FAILURE() << grid.toStdString() << " has no row " << row;
            return;
        }
        view->setFocus();
        view->setCurrentIndex(index);
        if (auto* table = qobject_cast<QTableView*>(view))
            table->selectRow(row);
        emit view->pressed(index);
        emit view->clicked(index);
        if (twice)
            emit view->doubleClicked(index);
    }

    QWidget& window_;
};

// Answers the next message box that the code under test really shows (code that must show a real box, and the
// prompt service itself): records the box's icon, caption, text and buttons, and presses the button with the
// given text. No box by the time the answer is destroyed fails the test.
class MessageBoxAnswer {
  public:
    explicit MessageBoxAnswer(QString button) : button_(std::move(button))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    ~MessageBoxAnswer()
    {
        if (!answered)
            ADD_FAILURE() << "no message box was shown to be answered with \"" << button_.toStdString() << "\"";
    }
    MessageBoxAnswer(const MessageBoxAnswer&) = delete;
    MessageBoxAnswer& operator=(const MessageBoxAnswer&) = delete;

    bool answered = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    QStringList buttons; // their texts, sorted

  private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                timer_.stop();
                answer(*box);
                return;
            }
        }
    }
    void answer(QMessageBox& box)
    {
        answered = true;
        icon = box.icon();
        caption = box.windowTitle();
        text = box.text();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box.buttons()) {
            buttons << b->text();
            if (QString(b->text()).remove(u'&') == button_)
                chosen = b;
        }
        buttons.sort();
        if (chosen) {
            chosen->click();
        } else {
            ADD_FAILURE() << "the message box \"" << text.toStdString() << "\" has no button \""
                          << button_.toStdString() << "\" among \"" << buttons.join(u' ').toStdString() << "\"";
            box.done(-1);
        }
    }

    QString button_;
    QTimer timer_;
};

} // namespace talvane::fixtures
