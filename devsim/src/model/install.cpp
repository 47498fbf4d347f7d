// SPDX-License-Identifier: MIT
// Puts the device model together: the command families, the dispatchers of the shared command codes, and
// the fresh demo device.
#include "model/commands.h"
#include "model/demo_device.h"

namespace devsim::model {
namespace {

// A code that carries two commands: the request length decides.
CommandHandler byLength(std::size_t lengthA, CommandHandler a, std::size_t lengthB, CommandHandler b)
{
    // Lengths must match exactly. Length A is tested first, and any other length gets
    // kCommandLength.
    return [=](Device& d, Data data) {
        if (data.size() == lengthA)
            return a(d, data);
        if (data.size() == lengthB)
            return b(d, data);
        return Reply::error(st::kCommandLength);
    };
}

// The handler holds its own copy of the shared pointer, so the model outlives the table entry; it
// is dereferenced on each call.
CommandHandler bound(const ModelPtr& m, Reply (*fn)(Device&, Model&, Data))
{
    return [m, fn](Device& d, Data data) { return fn(d, *m, data); };
}

} // namespace

void registerModelControls(ControlTable& controls, const ModelPtr& m);

// The families register first. The five shared codes are added afterwards, since no family
// registers them, and the model's control commands come last.
void installModel(CommandTable& t, ControlTable& controls, const ModelPtr& m)
{
    registerSetupCommands(t, m);
    registerStockCommands(t, m);
    registerIssuingCommands(t, m);
    registerDeclarationCommands(t, m);
    registerRetrievalCommands(t, m);
    registerInspectionCommands(t, m);
    registerOperatorCommands(t, m);
    t.add(0x66, "Get_Declare_Start/User_Add",
          byLength(0, bound(m, declareStartCommand), 19, bound(m, operatorAddCommand)));
    t.add(0x67, "Get_invCode/User_Del", byLength(0, bound(m, invoiceCodeCommand), 4, bound(m, operatorDeleteCommand)));
    t.add(0x68, "Get_watercode/User_Mod", byLength(0, bound(m, waterCodeCommand), 19, bound(m, operatorChangeCommand)));
    t.add(0x69, "Choice_Device/Get_UsrInfo",
          byLength(1, bound(m, chooseMediumCommand), 0, bound(m, operatorListCommand)));
    // detailDeclarationCommand takes the shared pointer for startWrite, so it gets its own lambda
    // instead of bound.
    t.add(0x6A, "InvMxinPut/Get_Affair_Date",
          byLength(
              4, [m](Device& d, Data data) { return detailDeclarationCommand(d, m, data); }, 8,
              bound(m, eventLogCommand)));
    registerModelControls(controls, m);
}

} // namespace devsim::model
