// "clientcmd": what the connecting computer has to run.
#include "app/client_commands.h"
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"

namespace mw {

int ClientCmdCommand(const CommandLine& line) {
    const ClientTarget target = ParseClientArgs(line.args);
    // Without a host the lines would carry a made-up one that looks real.
    if (target.host.empty()) {
        for (const std::wstring& text : ClientHostMissingLines()) WriteErr(text);
        return kExitUsage;
    }
    for (const std::wstring& text : ClientCommandLines(target)) WriteOut(text);
    return kExitDone;
}

}  // namespace mw
