// SPDX-License-Identifier: MIT
#pragma once

#include "core/dialog_runner.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace talvane::fixtures {

// Shows each dialog (without a nested event loop) and lets the test's script for that dialog's object name
// drive it through its controls. A dialog without a script fails the test and counts as rejected.
class ScriptedDialogs final : public DialogRunner {
  public:
    using Script = std::function<void(QDialog&)>;
    std::map<QString, std::deque<Script>> scripts;
    QStringList shown;

    void expect(const QString& objectName, Script script) { scripts[objectName].push_back(std::move(script)); }

    int run(QDialog& dialog) override
    {
        shown << dialog.objectName();
        dialog.setResult(QDialog::Rejected);
        auto it = scripts.find(dialog.objectName());
        if (it == scripts.end() || it->second.empty()) {
            ADD_FAILURE() << "ScriptedDialogs: dialog \"" << dialog.objectName().toStdString()
                          << "\" shown without a script";
            return QDialog::Rejected;
        }
        Script script = std::move(it->second.front());
        it->second.pop_front();
        dialog.show();
        script(dialog);
        dialog.hide();
        return dialog.result();
    }
};

} // namespace talvane::fixtures
