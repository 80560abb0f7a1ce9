// "checknet": one small GET through the downloads' proxy choice, with advice when it fails.
#include "app/commands/commands.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/win.h"
#include "config/loader.h"
#include "diag/check_network.h"
#include "net/proxy.h"

namespace mw {

namespace {

const int kCheckTimeoutSeconds = 60;

}  // namespace

int CheckNetCommand(const CommandLine& line) {
    const std::wstring url = CheckNetUrl(line.args);
    // The downloads' proxy choice; a missing or unreadable INI leaves the default (no proxy).
    Config config;
    if (FileExists(line.iniPath)) LoadConfig(line.iniPath, config);
    ProxyChoice choice = DecideProxy(config.cloudflared.proxy);
    WriteOut(CheckNetProxyLine(choice.logText));
    const std::wstring proxy = ProxyForUrl(choice, url);
    if (proxy.empty() && !choice.proxy.empty()) WriteOut(ProxyBypassedText(UrlHost(url)));
    const ULONGLONG start = GetTickCount64();
    std::string body;
    std::wstring error;
    uint32_t status = 0;
    uint32_t errorCode = 0;
    if (!HttpGetSmall(url, proxy, kCheckTimeoutSeconds, &body, &error, &status, &errorCode)) {
        WriteErr(CheckNetFailureLine(error));
        for (const std::wstring& text : CheckNetHints(errorCode, status, !proxy.empty())) WriteErr(text);
        return kExitUsage;
    }
    const uint32_t elapsed = static_cast<uint32_t>(GetTickCount64() - start);
    for (const std::wstring& text : CheckNetSuccessLines(status, body, elapsed)) WriteOut(text);
    return kExitDone;
}

}  // namespace mw
