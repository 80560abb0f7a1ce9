// "run", "daemon" and "service": the supervisor's hostings, which print and name their exit codes themselves.
#include "app/commands/commands.h"
#include "winsvc/hosting.h"

namespace mw {

int RunCommand(const CommandLine& line) { return HostSupervisor(line.iniPath, false); }
int DaemonCommand(const CommandLine& line) { return HostSupervisor(line.iniPath, true); }
int ServiceCommand(const CommandLine& line) { return RunServiceDispatcher(line.iniPath); }

}  // namespace mw
