// The network check ("checknet"): one small HTTPS GET through the download engine's request layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// The URL the check fetches: the second argument unless it starts with "--", else the default.
std::wstring CheckNetUrl(const std::vector<std::wstring>& args);

// The status line and the excerpt line of a completed request.
std::vector<std::wstring> CheckNetSuccessLines(uint32_t status, const std::string& body, uint32_t elapsedMs);

// The failure line: "请求失败: " + error, the prefix only once when the error already has it.
std::wstring CheckNetFailureLine(const std::wstring& error);
// The line that says which proxy the check uses: the downloads' choice, or none.
std::wstring CheckNetProxyLine(const std::wstring& choiceText);

// Where the check goes: its URL, the proxy the downloads would use for it, and the lines that say so.
struct NetCheckRoute {
    std::wstring url;
    std::wstring proxy;
    std::vector<std::wstring> lines;
};
// The URL from the arguments; the proxy from the INI, which is read and never created (a missing or
// unreadable one leaves the default, no proxy).
NetCheckRoute PlanNetworkCheck(const std::vector<std::wstring>& args, const std::wstring& iniPath);

struct NetCheckResult {
    bool ok = false;                  // a 2xx response whose body was read
    // The status and excerpt lines, or the failure line and its advice; and the notice when the
    // system refused TLS 1.1/1.2 (no KB3140245).
    std::vector<std::wstring> lines;
};
// The request itself, all of it within 60 s.
NetCheckResult RunNetworkCheck(const NetCheckRoute& route);

}  // namespace mw
