// SPDX-License-Identifier: MIT
#pragma once

namespace talvane {

class WindowRegistry;

// Registers every window of the program under its component name.
void registerWindows(WindowRegistry& registry);

} // namespace talvane
