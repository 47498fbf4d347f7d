// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// The windows of the program by component name. Every window is made the same way, from the program's
// services, the session and a parent, so a window never needs the main window to exist:
//
//     registry.add<Tfrm_inputInv>(QStringLiteral("frm_inputInv"));
//
// How a window is shown (MDI child opened once, modal dialog, free-standing window) belongs to the menu item
// that opens it, not to the window.
class WindowRegistry {
  public:
    using Factory = std::function<QWidget*(AppServices&, Session&, QWidget* parent)>;

    void add(const QString& name, Factory factory) { factories_[name] = std::move(factory); }
    template <typename Window> void add(const QString& name)
    {
        add(name, [](AppServices& services, Session& session, QWidget* parent) -> QWidget* {
            return new Window(services, session, parent);
        });
    }
    bool has(const QString& name) const { return factories_.count(name) != 0; }
    // A new window with its component name as object name, or null when none is registered by that name.
    QWidget* create(const QString& name, AppServices& services, Session& session, QWidget* parent) const;

  private:
    std::map<QString, Factory> factories_;
};

// What a window opened by name takes from its opener and hands back: the rows a pick list offers and the row
// chosen, the invoice a return-mode issuing form reverses. The keys belong to the window that takes them and are
// listed in its header; the opener needs no header of that window, only this interface.
class TakesArguments {
  public:
    virtual ~TakesArguments() = default;
    // Called after the window is made and before it is shown.
    virtual void setArguments(const QVariantMap& arguments) = 0;
    // Read after a modal run ends.
    virtual QVariantMap results() const { return {}; }
};

// How one window opens another (the issuing form's product picker, the return window's issuing form): by
// component name, through the program's main window, which applies the same rules as its menu items.
class WindowOpener {
  public:
    virtual ~WindowOpener() = default;
    // An MDI child, brought to the front when it is open already; null when none is registered by that name.
    virtual QWidget* open(const QString& name) = 0;
    // A dialog made anew and run modally; its result code, or -1 when none is registered by that name. A window
    // that implements TakesArguments gets `arguments` before it shows and leaves its results in `results`.
    virtual int runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results) = 0;
    int runModal(const QString& name) { return runModal(name, {}, nullptr); }
};

// Opens nothing: what a window sees when it is made without a main window (in a test, say).
class NoWindowOpener final : public WindowOpener {
  public:
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    int runModal(const QString&, const QVariantMap&, QVariantMap*) override { return -1; }
};

} // namespace talvane
