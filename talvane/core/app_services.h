#pragma once

namespace talvane {

class AppControl;
class DeviceFacade;
class DialogRunner;
class PromptService;
class Tdata;

// What every window of the program works with: the operator dialogue, modal runs, program control, the device
// and the data module. One instance lives for the whole run and is handed down, never reached globally.
struct AppServices {
    PromptService& prompt;
    DialogRunner& dialogs;
    AppControl& control;
    DeviceFacade& device;
    Tdata& data;
};

} // namespace talvane
