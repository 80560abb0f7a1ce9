// "health": one line about this INI's tunnel, from its supervisor's state and its connector's answer.
#include "app/commands/commands.h"
#include "app/commands/health.h"
#include "base/console.h"
#include "config/loader.h"

namespace mw {

int HealthCommand(const CommandLine& line) {
    // Without its INI there is no address to ask that belongs to it.
    HealthAnswer answer;
    if (IniPresent(line.iniPath, &answer.settingsError)) answer = QueryHealth(line.iniPath);
    WriteOut(HealthLine(answer));
    return HealthExitCode(answer);
}

}  // namespace mw
