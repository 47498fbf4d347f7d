// SPDX-License-Identifier: MIT
#pragma once

#include "app_control.h"
#include "dialog_runner.h"
#include "prompt_service.h"

namespace talvane {

// The PromptService the running program uses, backed by real Qt boxes and file dialogs; every call
// blocks until the operator answers.
class QtPromptService final : public PromptService {
  public:
    void information(QWidget* parent, const QString& text) override;
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    void messageWindow(QWidget* parent, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString saveFileNameFrom(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& name) override;
    QString folder(QWidget* parent, const QString& caption) override;
    QString folderFrom(QWidget* parent, const QString& caption, const QString& start) override;
};

// A DialogRunner that shows the dialog modally and returns its exec() result.
class ModalDialogRunner final : public DialogRunner {
  public:
    int run(QDialog& dialog) override;
};

// An AppControl over QCoreApplication and QProcess that remembers whether ending the program was
// asked for.
class QtAppControl final : public AppControl {
  public:
    void endProgram() override;
    bool endRequested() const override { return ended_; }
    bool startProgram(const QString& name) override;

  private:
    // Set by endProgram() and never cleared.
    bool ended_ = false;
};

} // namespace talvane
