// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"
#include "core/gbk.h"

#include <QMap>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <ostream>

namespace talvane::fixtures {

// A scripted device behind the facade's two virtual calls.
//
// Commands are scripted by export name: a queue of replies used once each, then the command's standing reply,
// then success with empty outputs. A call to an export the library does not have, or with arguments of the
// wrong kinds, fails the test. Element values are kept per getter family, and the lookup ignores letter case as
// the library's does; reading a key through another family than the one it was scripted for fails the test and
// finds nothing, as the library would find nothing.
class FakeDevice final : public DeviceFacade {
  public:
    struct Reply {
        int32_t code = 1;
        QString message;
        std::vector<QByteArray> outputs; // GBK bytes, as the library leaves them in the output buffers
    };
    struct Call {
        QString command;
        std::vector<DeviceArg> args;
    };

    // Every call in order: the export name, then each argument after ':' (texts as they are, integers in
    // decimal, records as "<N bytes>").
    QStringList calls;
    std::vector<Call> log;

    std::map<QString, Reply> replies;
    std::map<QString, std::deque<Reply>> queued;
    std::map<ElementFamily, QMap<QString, QString>> elements;

    // The standing replies of the commands the main window uses at every start; kept under their old names.
    DeviceReply onlineReply{1, {}};
    DeviceReply userEnterReply{1, {}};
    int state = 4; // get_device_stateCmd's result, with the device's text of that state
    DeviceReply currentInvoiceReply{1, {}};

    static DeviceReply failure(const QString& text, int32_t code = 0) { return DeviceReply{code, toGbk(text)}; }
    static std::vector<QByteArray> texts(const QStringList& values)
    {
        std::vector<QByteArray> out;
        for (const QString& v : values)
            out.push_back(toGbk(v));
        return out;
    }

    void reply(const QString& command, Reply r) { replies[command] = std::move(r); }
    void queue(const QString& command, Reply r) { queued[command].push_back(std::move(r)); }
    int count(const QString& command) const
    {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const Call& c) { return c.command == command; }));
    }

    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        log.push_back({command, args});
        calls << describe(command, args);
        const DeviceCommandShape* shape = deviceCommandShape(command);
        if (!shape) {
            ADD_FAILURE() << "FakeDevice: the library has no command export " << command.toStdString();
            return {};
        }
        if (!fitsShape(*shape, args)) {
            ADD_FAILURE() << "FakeDevice: " << command.toStdString() << " takes the arguments \"" << shape->args
                          << "\" (t text, r record, i integer), not " << calls.last().toStdString();
            return {};
        }
        const Reply r = next(command);
        DeviceExchange e{r.code, toGbk(r.message), r.outputs};
        e.outputs.resize(static_cast<std::size_t>(shape->outputs));
        return e;
    }

    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        if (const auto value = find(family, key))
            return gbkPrefix(toGbk(*value), bufferBytes);
        for (const auto& [other, values] : elements) {
            if (other != family && lookup(values, key)) {
                ADD_FAILURE() << "FakeDevice: \"" << key.toStdString() << "\" read with " << elementGetterName(family)
                              << " but scripted for " << elementGetterName(other);
            }
        }
        return std::nullopt;
    }

  private:
    static QString describe(const QString& command, const std::vector<DeviceArg>& args)
    {
        QString text = command;
        for (const DeviceArg& arg : args) {
            text += u':';
            if (const auto* s = std::get_if<QString>(&arg))
                text += *s;
            else if (const auto* record = std::get_if<QByteArray>(&arg))
                text += QStringLiteral("<%1 bytes>").arg(record->size());
            else
                text += QString::number(std::get<int32_t>(arg));
        }
        return text;
    }
    static std::optional<QString> lookup(const QMap<QString, QString>& values, const QString& key)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key().compare(key, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        return std::nullopt;
    }
    // The library's getters find nothing for an empty value.
    std::optional<QString> find(ElementFamily family, const QString& key) const
    {
        const auto it = elements.find(family);
        if (it == elements.end())
            return std::nullopt;
        const auto value = lookup(it->second, key);
        return value && !value->isEmpty() ? value : std::nullopt;
    }
    static QString stateText(int state)
    {
        static const char16_t* const kTexts[] = {u"自检状态", u"发票用完状态", u"锁机状态",
                                                 u"正常状态", u"未知状态",     u"没有开票员"};
        return state >= 1 && state <= 6 ? QString::fromUtf16(kTexts[state - 1]) : QString();
    }
    static Reply fromReply(const DeviceReply& r) { return Reply{r.code, fromGbk(r.message), {}}; }
    Reply next(const QString& command)
    {
        if (auto q = queued.find(command); q != queued.end() && !q->second.empty()) {
            Reply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        if (auto it = replies.find(command); it != replies.end())
            return it->second;
        if (command == QLatin1String("device_onlineCmd"))
            return fromReply(onlineReply);
        if (command == QLatin1String("User_Enter"))
            return fromReply(userEnterReply);
        if (command == QLatin1String("get_device_stateCmd"))
            return Reply{state, {}, texts({stateText(state)})};
        // Unscripted reads of the current invoice give values of the device's own form, as the library does.
        if (command == QLatin1String("send_current_invCmd")) {
            Reply r = fromReply(currentInvoiceReply);
            if (r.code == 1)
                r.outputs = texts({QString(), QStringLiteral("00000001")});
            return r;
        }
        if (command == QLatin1String("Get_invCode"))
            return Reply{1, {}, texts({QStringLiteral("11000613200000000001")})};
        if (command == QLatin1String("get_timeCmd"))
            return Reply{1, {}, texts({QStringLiteral("2024-05-06 10:20")})};
        return {};
    }
};

} // namespace talvane::fixtures
