// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace talvane {

// Every message to the operator and every question goes through this service, so that tests can read each
// message and answer each question without a real modal box.
class PromptService {
  public:
    virtual ~PromptService() = default;

    // Plain message boxes, told apart by their icons; the operator closes them with "确定".
    virtual void information(QWidget* parent, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    // Yes/No question captioned "提示"; true for Yes.
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // OK/Cancel information box; true for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // The stay-on-top message window Tfrm_message.
    virtual void messageWindow(QWidget* parent, const QString& text) = 0;
    // Empty when the operator cancels.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    // The same, proposing `name` (a file name, or a path) as the starting choice.
    virtual QString saveFileNameFrom(QWidget* parent, const QString& caption, const QString& filter,
                                     const QString& name)
    {
        (void)name;
        return saveFileName(parent, caption, filter);
    }
    virtual QString folder(QWidget* parent, const QString& caption) = 0;
    // The same, opening at `start` (where removable disks are mounted, say).
    virtual QString folderFrom(QWidget* parent, const QString& caption, const QString& start)
    {
        (void)start;
        return folder(parent, caption);
    }
};

} // namespace talvane
