// SPDX-License-Identifier: MIT
#pragma once

namespace talvane {

class AppControl;
class DeviceFacade;
class DialogRunner;
class PrintService;
class PromptService;
class ReportEngine;
class Tdata;

// What every window of the program works with: the operator dialogue, modal runs, program control, the device,
// the data module, the printers and the reports. One instance lives for the whole run and is handed down, never
// reached globally. The printing pair lives in the printing library, which windows link and core does not.
struct AppServices {
    PromptService& prompt;
    DialogRunner& dialogs;
    AppControl& control;
    DeviceFacade& device;
    Tdata& data;
    PrintService& printing;
    ReportEngine& reports;
};

} // namespace talvane
