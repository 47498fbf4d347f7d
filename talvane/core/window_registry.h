#pragma once

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace talvane {

class TMainForm;

// The windows that menu items open, by component name. A window becomes reachable from its menu item by
// registering its factory here; the item stays disabled until then.
class WindowRegistry {
  public:
    // An MDI child (opened once) or a dialog (run modally and freed); the factory sets no object name itself.
    using Factory = std::function<QWidget*(TMainForm&)>;

    void add(const QString& name, Factory factory) { factories_[name] = std::move(factory); }
    bool has(const QString& name) const { return factories_.count(name) != 0; }
    QWidget* create(const QString& name, TMainForm& main) const
    {
        const auto it = factories_.find(name);
        return it == factories_.end() ? nullptr : it->second(main);
    }

  private:
    std::map<QString, Factory> factories_;
};

// Registers every window that exists so far.
void registerWindows(WindowRegistry& registry);

} // namespace talvane
