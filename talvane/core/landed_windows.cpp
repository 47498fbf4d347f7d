#include "window_registry.h"

namespace talvane {

// Each window registers its factory here when it lands; until then its menu items stay disabled.
void registerWindows(WindowRegistry& registry) { (void)registry; }

} // namespace talvane
