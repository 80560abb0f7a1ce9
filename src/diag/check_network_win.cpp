// The network check: its route, the proxy choice of the downloads, and the request.
#include "diag/check_network.h"

#include "base/paths.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "net/advice.h"
#include "net/outcome.h"
#include "net/proxy.h"
#include "net/request_rules.h"
#include "net/small_get.h"

namespace mw {

namespace {

// The bound handed to HttpGetSmall for the whole check, in seconds.
const int kCheckTimeoutSeconds = 60;

}  // namespace

// Builds the route without touching the network. The URL comes from the arguments, and the proxy
// from a settings record that starts at its defaults.
NetCheckRoute PlanNetworkCheck(const std::vector<std::wstring>& args, const std::wstring& iniPath) {
    NetCheckRoute route;
    route.url = CheckNetUrl(args);
    Config config;
    // FileExists comes first so the check never creates the INI. LoadConfig's result is ignored: a
    // failed load leaves `config` exactly as it was, so the proxy stays at its default.
    if (FileExists(iniPath)) LoadConfig(iniPath, config);
    ProxyChoice choice = DecideProxy(config.cloudflared.proxy);
    route.lines.push_back(CheckNetProxyLine(choice.logText));
    route.proxy = ProxyForUrl(choice, route.url);
    // A proxy is configured but ProxyForUrl gave none for this URL. The host bypasses it, and the
    // report says so.
    if (route.proxy.empty() && !choice.proxy.empty()) route.lines.push_back(ProxyBypassedText(UrlHost(route.url)));
    return route;
}

NetCheckResult RunNetworkCheck(const NetCheckRoute& route) {
    NetCheckResult result;
    // Taken before the request so the elapsed time covers connecting as well. It is used only on
    // success.
    const ULONGLONG start = GetTickCount64();
    const SmallGet got = HttpGetSmall(route.url, route.proxy, kCheckTimeoutSeconds);
    result.ok = got.outcome.ok();
    if (!result.ok) {
        result.lines.push_back(CheckNetFailureLine(NetOutcomeText(got.outcome)));
        for (const std::wstring& line : NetAdvice(got.outcome, got.viaProxy)) result.lines.push_back(line);
    } else {
        const uint32_t elapsed = static_cast<uint32_t>(GetTickCount64() - start);
        result.lines = CheckNetSuccessLines(got.status, got.body, elapsed);
    }
    // Appended after the success or failure lines, whichever way the request went.
    const std::wstring notice = TakeSecureProtocolsNotice();
    if (!notice.empty()) result.lines.push_back(notice);
    return result;
}

}  // namespace mw
