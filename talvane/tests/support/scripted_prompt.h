// SPDX-License-Identifier: MIT
#pragma once

#include "core/prompt_service.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <vector>

namespace talvane::fixtures {

enum class PromptKind { Information, Warning, Error, Question, Confirm, MessageWindow, OpenFile, SaveFile, Folder };

// Records every message with its kind and answers questions, confirmations and file choices from scripts. A
// question, confirmation or file choice that nobody scripted fails the test: a window that asks something no
// test expected must not pass as if the operator had said No.
class ScriptedPrompt final : public PromptService {
  public:
    struct Prompt {
        PromptKind kind;
        QString text;
        bool operator==(const Prompt&) const = default;
    };
    // The answer to the next question or confirmation; with a text, the question must be exactly that one.
    struct Answer {
        Answer(bool yesAnswer) : yes(yesAnswer) {} // NOLINT(google-explicit-constructor): scripts push plain true/false
        Answer(QString expected, bool yesAnswer) : question(std::move(expected)), yes(yesAnswer) {}
        QString question;
        bool yes;
    };

    std::vector<Prompt> log;
    // The texts in order; a message window's text starts with "[window] ".
    QStringList messages;
    std::deque<Answer> answers;
    // File and folder choices in order; an empty text is the operator cancelling.
    std::deque<QString> files;

    // The texts shown with one kind of box.
    QStringList texts(PromptKind kind) const
    {
        QStringList out;
        for (const Prompt& p : log) {
            if (p.kind == kind)
                out << p.text;
        }
        return out;
    }
    void clear()
    {
        log.clear();
        messages.clear();
    }

    void information(QWidget*, const QString& text) override { record(PromptKind::Information, text); }
    void warning(QWidget*, const QString& text) override { record(PromptKind::Warning, text); }
    void error(QWidget*, const QString& text) override { record(PromptKind::Error, text); }
    bool question(QWidget*, const QString& text) override { return answer(PromptKind::Question, text); }
    bool confirm(QWidget*, const QString& text) override { return answer(PromptKind::Confirm, text); }
    void messageWindow(QWidget*, const QString& text) override { record(PromptKind::MessageWindow, text); }
    QString openFileName(QWidget*, const QString& caption, const QString&) override
    {
        return choose(PromptKind::OpenFile, caption);
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&) override
    {
        saveStarts << QString();
        return choose(PromptKind::SaveFile, caption);
    }
    // The name each save dialog proposed, in order (empty when it proposed none).
    QStringList saveStarts;
    QString saveFileNameFrom(QWidget*, const QString& caption, const QString&, const QString& name) override
    {
        saveStarts << name;
        return choose(PromptKind::SaveFile, caption);
    }
    QString folder(QWidget*, const QString& caption) override { return choose(PromptKind::Folder, caption); }
    // Where each folder choice opened, in order.
    QStringList folderStarts;
    QString folderFrom(QWidget*, const QString& caption, const QString& start) override
    {
        folderStarts << start;
        return choose(PromptKind::Folder, caption);
    }

  private:
    void record(PromptKind kind, const QString& text)
    {
        log.push_back({kind, text});
        messages << (kind == PromptKind::MessageWindow ? QStringLiteral("[window] ") + text : text);
    }
    bool answer(PromptKind kind, const QString& text)
    {
        record(kind, text);
        if (answers.empty()) {
            ADD_FAILURE() << "ScriptedPrompt: unscripted "
                          << (kind == PromptKind::Question ? "question" : "confirmation") << " \"" << text.toStdString()
                          << "\"";
            return false;
        }
        const Answer a = answers.front();
        answers.pop_front();
        if (!a.question.isEmpty() && a.question != text) {
            ADD_FAILURE() << "ScriptedPrompt: asked \"" << text.toStdString() << "\" where the script answers \""
                          << a.question.toStdString() << "\"";
        }
        return a.yes;
    }
    QString choose(PromptKind kind, const QString& caption)
    {
        log.push_back({kind, caption});
        if (files.empty()) {
            ADD_FAILURE() << "ScriptedPrompt: unscripted file or folder choice \"" << caption.toStdString() << "\"";
            return {};
        }
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

} // namespace talvane::fixtures
