#pragma once

#include "app_control.h"
#include "device_facade.h"
#include "dialog_runner.h"
#include "gbk.h"
#include "prompt_service.h"

#include <QDialog>
#include <QMap>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>

namespace talvane::fixtures {

// Records every message; answers questions from a queue (No / Cancel when it runs dry).
class ScriptedPrompt final : public PromptService {
  public:
    QStringList messages;
    std::deque<bool> answers;
    std::deque<QString> files;

    void information(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { messages << text; }
    bool question(QWidget*, const QString& text) override { return answer(text); }
    bool confirm(QWidget*, const QString& text) override { return answer(text); }
    void messageWindow(QWidget*, const QString& text) override { messages << QStringLiteral("[window] ") + text; }
    QString openFileName(QWidget*, const QString&, const QString&) override { return nextFile(); }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return nextFile(); }
    QString folder(QWidget*, const QString&) override { return nextFile(); }
    bool printerPresent() override { return false; }

  private:
    bool answer(const QString& text)
    {
        messages << text;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    QString nextFile()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// Shows each dialog (without a nested event loop) and lets the test's script for that dialog's object name
// drive it through its controls; a dialog without a script is left as shown and counts as rejected.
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
        dialog.show();
        auto it = scripts.find(dialog.objectName());
        if (it != scripts.end() && !it->second.empty()) {
            Script script = std::move(it->second.front());
            it->second.pop_front();
            script(dialog);
        }
        dialog.hide();
        return dialog.result();
    }
};

class FakeControl final : public AppControl {
  public:
    QStringList started;
    void endProgram() override { ended = true; }
    bool endRequested() const override { return ended; }
    bool startProgram(const QString& name) override
    {
        started << name;
        return true;
    }
    bool ended = false;
};

// A scriptable device: results per command, element values per key, and a log of the calls in order.
class FakeDevice final : public DeviceFacade {
  public:
    QStringList calls;
    DeviceReply onlineReply{1, {}};
    DeviceReply userEnterReply{1, {}};
    std::map<DeviceCommand, DeviceReply> commandReplies;
    int state = 4;
    DeviceReply currentInvoiceReply{1, {}};
    QMap<QString, QString> elements; // key → value, for every family

    static DeviceReply failure(const QString& text, int32_t code = 0) { return DeviceReply{code, toGbk(text)}; }

    DeviceReply online(const QString& port) override
    {
        calls << QStringLiteral("online:") + port;
        return onlineReply;
    }
    DeviceReply userEnter(const QString& name) override
    {
        calls << QStringLiteral("userEnter:") + name;
        return userEnterReply;
    }
    DeviceReply run(DeviceCommand command) override
    {
        calls << QStringLiteral("run:%1").arg(static_cast<int>(command));
        auto it = commandReplies.find(command);
        return it == commandReplies.end() ? DeviceReply{1, {}} : it->second;
    }
    DeviceReply deviceState(QString*) override
    {
        calls << QStringLiteral("deviceState");
        return DeviceReply{state, {}};
    }
    DeviceReply currentInvoice(QString*, QString*) override
    {
        calls << QStringLiteral("currentInvoice");
        return currentInvoiceReply;
    }
    std::optional<QString> element(ElementFamily, const QString& key, int bufferBytes) override
    {
        if (!elements.contains(key))
            return std::nullopt;
        return fromGbk(toGbk(elements.value(key)).left(bufferBytes));
    }
};

} // namespace talvane::fixtures
