// SPDX-License-Identifier: MIT
#pragma once

#include "core/session.h"

#include <QString>

namespace talvane {

// The counter's machine number as a value bound to a statement: an empty text rather than NULL before a
// connection, so that rows stored under no machine number still match it.
inline QString machineKey(const Session& session)
{
    return session.machineNo().isNull() ? QStringLiteral("") : session.machineNo();
}

} // namespace talvane
