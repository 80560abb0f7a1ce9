// "health": one line about the tunnel of the INI's metrics address.
#include "app/commands/commands.h"
#include "app/commands/health.h"
#include "base/console.h"
#include "config/loader.h"
#include "supervisor/readiness_win.h"

namespace mw {

int HealthCommand(const CommandLine& line) {
    // Without its INI there is no address to ask that belongs to it.
    HealthAnswer answer;
    if (IniPresent(line.iniPath, &answer.settingsError)) answer = QueryHealth(line.iniPath);
    WriteOut(HealthLine(answer));
    return HealthExitCode(answer);
}

}  // namespace mw
