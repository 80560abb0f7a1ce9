// "health": one line about the tunnel of the INI's metrics address.
#include "app/commands/commands.h"
#include "app/commands/health.h"
#include "base/console.h"
#include "supervisor/readiness_win.h"

namespace mw {

int HealthCommand(const CommandLine& line) {
    const HealthAnswer answer = QueryHealth(line.iniPath);
    WriteOut(HealthLine(answer));
    return HealthExitCode(answer);
}

}  // namespace mw
