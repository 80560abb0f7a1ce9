// "status": the report of the INI the command names ("--ini", else the default beside the program).
#include "app/commands/commands.h"
#include "app/commands/status.h"
#include "base/console.h"

namespace mw {

int StatusCommand(const CommandLine& line) {
    const StatusReport report = GatherStatus(line.iniPath);
    for (const std::wstring& text : StatusLines(report)) WriteOut(text);
    return StatusExitCode(report);
}

}  // namespace mw
