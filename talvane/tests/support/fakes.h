// SPDX-License-Identifier: MIT
#pragma once

// The test doubles of the program's services: device, operator dialogue, modal dialogs and program control.
#include "core/app_control.h"
#include "fake_device.h"
#include "qt_printers.h"
#include "scripted_dialogs.h"
#include "scripted_prompt.h"

#include <QStringList>

namespace talvane::fixtures {

class FakeControl final : public AppControl {
  public:
    QStringList started;
    void endProgram() override { ended = true; }
    bool endRequested() const override { return ended; }
    bool startProgram(const QString& name) override
    {
        started << name;
        return startSucceeds;
    }
    bool ended = false;
    bool startSucceeds = true;
};

} // namespace talvane::fixtures
