// "checknet": one small GET through the downloads' proxy choice, with advice when it fails.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "config/loader.h"
#include "diag/check_network.h"

namespace mw {

int CheckNetCommand(const CommandLine& line) {
    // The INI only names a proxy: the default one may be missing (a check before the install), one
    // named with "--ini" must be there, and one that cannot be read is said, not ignored.
    std::wstring error;
    bool missing = false;
    if (!IniPresent(line.iniPath, &error, &missing) && (line.iniGiven || !missing)) {
        WriteErr(error);
        return kExitSettings;
    }
    // The route is said before the request, which may take up to its time-out.
    const NetCheckRoute route = PlanNetworkCheck(line.args, line.iniPath);
    for (const std::wstring& text : route.lines) WriteOut(text);
    const NetCheckResult result = RunNetworkCheck(route);
    for (const std::wstring& text : result.lines) result.ok ? WriteOut(text) : WriteErr(text);
    return result.ok ? kExitDone : kExitUsage;
}

}  // namespace mw
