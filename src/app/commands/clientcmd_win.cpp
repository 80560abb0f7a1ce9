// "clientcmd": what the connecting computer has to run.
#include "app/client_commands.h"
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"

namespace mw {

int ClientCmdCommand(const CommandLine& line) {
    for (const std::wstring& text : ClientCommandLines(line.args)) WriteOut(text);
    return kExitDone;
}

}  // namespace mw
