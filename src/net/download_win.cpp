// Download driver: settles the proxy once, then tries the primary URL and each mirror until one succeeds.
#include "net/download.h"

#include "base/logger.h"
#include "base/stop_signal.h"
#include "base/win.h"
#include "net/download_plan.h"
#include "net/outcome.h"
#include "net/proxy.h"
#include "net/transfer.h"

namespace mw {

bool DownloadWithFallback(const DownloadOptions& options, std::wstring* errorText, uint32_t* status) {
    const ProxyChoice choice = SelectProxy(options.proxy);
    const std::wstring partPath = options.target + L".part";
    const std::wstring cancelled = NetOutcomeText(NetFailure(NetResult::Cancelled));
    std::vector<std::wstring> urls = BuildUrlList(options.primaryUrl, options.mirrors);
    Logger& log = Logger::Instance();

    std::wstring lastError;
    uint32_t lastStatus = 0;
    for (size_t pos = 0; pos < urls.size(); ++pos) {
        const std::wstring& url = urls[pos];
        if (StopRequested(options.stop)) {
            lastError = cancelled;
            break;
        }
        if (pos > 0) {
            log.Write(L"WARN", L"换下一个地址重试: " + url);
            // A partial file is never continued across URLs: another server may hold other bytes.
            DeleteFileW(partPath.c_str());
        }
        const std::wstring proxy = ProxyForUrl(choice, url);
        if (proxy.empty() && !choice.proxy.empty()) log.Write(L"INFO", ProxyBypassedText(UrlHost(url)));
        UrlAttempt attempt = DownloadFromUrl(url, proxy, options);
        lastStatus = attempt.status;
        if (attempt.outcome.ok()) {
            if (!options.verify) return true;
            std::wstring reason;
            if (options.verify(partPath, &reason)) return true;
            DeleteFileW(partPath.c_str());
            lastError = reason;
            log.Write(L"ERROR", L"该地址失败: " + reason + L"（" + url + L"）");
            continue;
        }
        lastError = NetOutcomeText(attempt.outcome);
        if (StopRequested(options.stop)) {
            lastError = cancelled;
            break;
        }
        log.Write(L"ERROR", L"该地址失败: " + lastError);
    }
    if (errorText) *errorText = lastError.empty() ? std::wstring(L"下载失败") : lastError;
    if (status) *status = lastStatus;
    return false;
}

}  // namespace mw
