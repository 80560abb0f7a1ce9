// The network check: its route, the proxy choice of the downloads, and the request.
#include "diag/check_network.h"

#include "base/paths.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "net/body.h"
#include "net/http.h"
#include "net/http_text.h"
#include "net/proxy.h"

namespace mw {

namespace {

const int kCheckTimeoutSeconds = 60;

bool GetSmall(HttpRequest& request, const std::wstring& url, const std::wstring& proxy, int timeoutSeconds,
              std::string* body, std::wstring* error, uint32_t* status, uint32_t* errorCode) {
    std::wstring text;
    if (!request.Open(url, proxy, timeoutSeconds, &text) || !request.Send(0, 0, false, &text)) {
        if (errorCode) *errorCode = request.ErrorCode();
        return Fail(error, text);
    }
    uint32_t code = request.StatusCode();
    if (status) *status = code;
    if (code < 200 || code > 299) return Fail(error, HttpStatusText(unsigned(code)));

    std::string bytes;
    BodyCopy copy;
    copy.memory = &bytes;
    copy.want = kCheckNetBodyLimit + 1;
    copy.timeoutSeconds = timeoutSeconds;
    copy.readError = errorCode;
    if (!CopyBody(request, copy, nullptr, &text)) return Fail(error, text);
    if (body) *body = std::move(bytes);
    return true;
}

}  // namespace

bool HttpGetSmall(const std::wstring& url, const std::wstring& proxy, int timeoutSeconds, std::string* body,
                  std::wstring* error, uint32_t* status, uint32_t* errorCode) {
    HttpRequest request;
    bool ok = GetSmall(request, url, proxy, timeoutSeconds, body, error, status, errorCode);
    request.Close();
    return ok;
}

NetCheckRoute PlanNetworkCheck(const std::vector<std::wstring>& args, const std::wstring& iniPath) {
    NetCheckRoute route;
    route.url = CheckNetUrl(args);
    Config config;
    if (FileExists(iniPath)) LoadConfig(iniPath, config);
    ProxyChoice choice = DecideProxy(config.cloudflared.proxy);
    route.lines.push_back(CheckNetProxyLine(choice.logText));
    route.proxy = ProxyForUrl(choice, route.url);
    if (route.proxy.empty() && !choice.proxy.empty()) route.lines.push_back(ProxyBypassedText(UrlHost(route.url)));
    return route;
}

NetCheckResult RunNetworkCheck(const NetCheckRoute& route) {
    NetCheckResult result;
    const ULONGLONG start = GetTickCount64();
    std::string body;
    std::wstring error;
    uint32_t status = 0;
    uint32_t errorCode = 0;
    result.ok = HttpGetSmall(route.url, route.proxy, kCheckTimeoutSeconds, &body, &error, &status, &errorCode);
    if (!result.ok) {
        result.lines.push_back(CheckNetFailureLine(error));
        for (const std::wstring& line : CheckNetHints(errorCode, status, !route.proxy.empty())) result.lines.push_back(line);
        return result;
    }
    const uint32_t elapsed = static_cast<uint32_t>(GetTickCount64() - start);
    result.lines = CheckNetSuccessLines(status, body, elapsed);
    return result;
}

}  // namespace mw
