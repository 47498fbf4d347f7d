// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace brevink {

// The trimmed text as a whole number greater than 0 and at most `most`; nothing for anything else.
std::optional<int> positiveWhole(const QString& text, int most);

// Moves the focus on from a field, as Tab does (Enter does this in every entry field).
void moveFocusOn(QWidget& field);

// Checks a box when the operator leaves it, as the designer's boxes require: a failed check calls `refuse`
// (which shows the box's message) and puts the focus back into the box. Moving to a button of `exempt` does not
// check (the buttons check everything themselves, or leave without saving). Enter moves to the next field.
class LeaveCheck : public QObject {
  public:
    LeaveCheck(QLineEdit& box, std::function<bool()> check, QObject* parent);
    void exempt(QWidget* widget) { exempt_.push_back(widget); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit& box_;
    std::function<bool()> check_;
    std::vector<QWidget*> exempt_;
    bool checking_ = false;
};

} // namespace brevink
