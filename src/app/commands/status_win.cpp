// "status": the report of the installation, from the default INI whatever "--ini" says.
#include "app/commands/commands.h"
#include "app/commands/status.h"
#include "base/console.h"
#include "base/exit_code.h"

namespace mw {

int StatusCommand(const CommandLine&) {
    for (const std::wstring& line : StatusLines(GatherStatus())) WriteOut(line);
    return kExitDone;
}

}  // namespace mw
