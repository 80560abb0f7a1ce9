// "checknet": one small GET through the downloads' proxy choice, with advice when it fails.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "diag/check_network.h"

namespace mw {

int CheckNetCommand(const CommandLine& line) {
    // The route is said before the request, which may take up to its time-out.
    const NetCheckRoute route = PlanNetworkCheck(line.args, line.iniPath);
    for (const std::wstring& text : route.lines) WriteOut(text);
    const NetCheckResult result = RunNetworkCheck(route);
    for (const std::wstring& text : result.lines) result.ok ? WriteOut(text) : WriteErr(text);
    return result.ok ? kExitDone : kExitUsage;
}

}  // namespace mw
