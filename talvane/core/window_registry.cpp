// SPDX-License-Identifier: MIT
#include "window_registry.h"

#include <QWidget>

namespace talvane {

// Builds the window with the factory registered under the name and gives it that name as object
// name; an unknown name or a null result gives null.
QWidget* WindowRegistry::create(const QString& name, AppServices& services, Session& session, QWidget* parent) const
{
    const auto it = factories_.find(name);
    if (it == factories_.end())
        return nullptr;
    QWidget* window = it->second(services, session, parent);
    if (window)
        window->setObjectName(name);
    return window;
}

} // namespace talvane
