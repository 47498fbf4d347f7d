#include "window_catalog.h"

#include "core/dbconnect_form.h"
#include "core/window_registry.h"
#include "masterdata/port_form.h"
#include "masterdata/xunlian_form.h"
#include "ui/version_form.h"

namespace talvane {

// One line per window; a menu item whose window is not listed here stays disabled.
void registerWindows(WindowRegistry& registry)
{
    registry.add<Tfrmdbconnect>(QStringLiteral("frmdbconnect"));
    registry.add<TForm12>(QStringLiteral("Form12"));
    registry.add<Tfrm_xunlianset>(QStringLiteral("frm_xunlianset"));
    registry.add<TForm5>(QStringLiteral("Form5"));
}

} // namespace talvane
