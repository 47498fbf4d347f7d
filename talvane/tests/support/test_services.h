// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/session.h"
#include "fakes.h"
#include "printing/print_service.h"
#include "printing/report_engine.h"

#include <QString>

namespace talvane::fixtures {

// Everything a window is made from, with the test doubles in place: a scripted prompt, dialog runner, device and
// program control, the data module over the given program folder, the real print service and report engine
// (point "config.ini"'s print folder somewhere to catch their output), and a session. Make the window with
// `services` and `session`; script and read the doubles directly.
struct TestServices {
    explicit TestServices(const QString& programFolder)
        : data(programFolder), printing(programFolder, prompt, dialogs), reports(printing, prompt, dialogs)
    {
    }

    ScriptedPrompt prompt;
    ScriptedDialogs dialogs;
    FakeControl control;
    FakeDevice device;
    Tdata data;
    PrintService printing;
    ReportEngine reports;
    AppServices services{prompt, dialogs, control, device, data, printing, reports};
    Session session{prompt};
};

} // namespace talvane::fixtures
