// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace brevink {

// Every message box, file choice and modal dialog of the designer goes through this interface, so that tests
// read each message and drive each dialog through its controls instead of blocking in a nested event loop.
class DesignerServices {
  public:
    virtual ~DesignerServices() = default;

    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // Empty when the operator cancels.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    // Runs a dialog modally and returns its result code.
    virtual int runDialog(QDialog& dialog) = 0;
    // The font dialog preset to a point size; the chosen size, or nothing when the operator cancels.
    virtual std::optional<int> chooseFontSize(QWidget* parent, int pointSize) = 0;
};

// The real boxes and dialogs.
class QtDesignerServices final : public DesignerServices {
  public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& text) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    int runDialog(QDialog& dialog) override;
    std::optional<int> chooseFontSize(QWidget* parent, int pointSize) override;
};

} // namespace brevink
