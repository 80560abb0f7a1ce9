// The hidden "--ctrl-c <pid>": the helper the supervisor runs to ask a connector to exit.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/decimal.h"
#include "base/exit_code.h"
#include "base/interrupt.h"

namespace mw {

int InterruptCommand(const CommandLine& line) {
    const Decimal pid = line.args.size() == 2 ? ParseDecimal(line.args[1], kWholeText, 10) : Decimal();
    if (!pid.valid || pid.magnitude == 0 || pid.magnitude > 0xFFFFFFFFull) return kExitUsage;
    std::wstring error;
    if (DeliverCtrlC(static_cast<uint32_t>(pid.magnitude), &error)) return kExitDone;
    // Standard output is the supervisor's pipe, not a console: the words reach its log.
    WriteOut(error);
    return kExitUsage;
}

}  // namespace mw
