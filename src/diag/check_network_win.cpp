// The "checknet" command: the proxy in use, one small GET, and its result or the advice that fits.
#include "diag/check_network.h"

#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "net/outcome.h"
#include "net/proxy.h"
#include "net/small_get.h"

namespace mw {

namespace {

const int kCheckTimeoutSeconds = 60;

}  // namespace

int CheckNetwork(const std::vector<std::wstring>& args, const std::wstring& iniPath) {
    const std::wstring url = CheckNetUrl(args);
    // The downloads' proxy choice; a missing or unreadable INI leaves the default (no proxy).
    Config config;
    if (FileExists(iniPath)) LoadConfig(iniPath, config);
    ProxyChoice choice = DecideProxy(config.cloudflared.proxy);
    WriteOut(CheckNetProxyLine(choice.logText));
    const std::wstring proxy = ProxyForUrl(choice, url);
    if (proxy.empty() && !choice.proxy.empty()) WriteOut(ProxyBypassedText(UrlHost(url)));
    const ULONGLONG start = GetTickCount64();
    const SmallGet got = HttpGetSmall(url, proxy, kCheckTimeoutSeconds);
    if (!got.outcome.ok()) {
        WriteErr(CheckNetFailureLine(NetOutcomeText(got.outcome)));
        for (const std::wstring& line : CheckNetHints(got.outcome.code, got.status, !proxy.empty())) WriteErr(line);
        return kExitUsage;
    }
    const uint32_t elapsed = static_cast<uint32_t>(GetTickCount64() - start);
    for (const std::wstring& line : CheckNetSuccessLines(got.status, got.body, elapsed)) WriteOut(line);
    return kExitDone;
}

}  // namespace mw
