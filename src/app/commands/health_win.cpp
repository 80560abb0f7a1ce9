// "health": one line about this INI's tunnel, from its supervisor's state and its connector's answer.
#include "app/commands/commands.h"
#include "app/commands/health.h"
#include "base/console.h"

namespace mw {

int HealthCommand(const CommandLine& line) {
    const HealthAnswer answer = QueryHealth(line.iniPath);
    WriteOut(HealthLine(answer));
    return HealthExitCode(answer);
}

}  // namespace mw
