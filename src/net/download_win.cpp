// Download driver: settles the proxy once, then tries the primary URL and each mirror until one succeeds.
#include "net/download.h"

#include <memory>

#include "base/logger.h"
#include "base/stop_signal.h"
#include "base/win.h"
#include "net/advice.h"
#include "net/deadline_run.h"
#include "net/download_plan.h"
#include "net/http.h"
#include "net/outcome.h"
#include "net/proxy.h"
#include "net/request_rules.h"
#include "net/transfer.h"

namespace mw {

namespace {

// One URL attempt on a thread of its own, which owns what it touches: a caller that goes on at
// the deadline leaves it nothing to free.
struct AttemptWork {
    DownloadOptions options;
    std::wstring url;
    std::wstring proxy;
    uint64_t deadline = 0;
    std::shared_ptr<RequestWatch> watch = std::make_shared<RequestWatch>();
    UrlAttempt result;
};

UrlAttempt RunAttempt(const std::wstring& url, const std::wstring& proxy, const DownloadOptions& options) {
    std::shared_ptr<AttemptWork> work = std::make_shared<AttemptWork>();
    work->options = options;
    work->options.verify = nullptr;
    work->url = url;
    work->proxy = proxy;
    const int timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 600;
    work->deadline = GetTickCount64() + static_cast<uint64_t>(timeout) * 1000u;
    const bool ended = RunWithDeadline(
        [work]() {
            work->result = DownloadFromUrl(work->url, work->proxy, work->options, work->deadline, work->watch.get());
        },
        work->deadline, work->watch, options.stop);
    if (ended) return work->result;
    UrlAttempt late;
    late.outcome = StopRequested(options.stop) ? NetFailure(NetResult::Cancelled)
                                               : SecondsFailure(NetResult::DeadlinePassed, timeout);
    return late;
}

}  // namespace

bool DownloadWithFallback(const DownloadOptions& options, DownloadFailure* failure) {
    const ProxyChoice choice = SelectProxy(options.proxy);
    const std::wstring partPath = options.target + L".part";
    const std::wstring cancelled = NetOutcomeText(NetFailure(NetResult::Cancelled));
    std::vector<std::wstring> urls = BuildUrlList(options.primaryUrl, options.mirrors);
    Logger& log = Logger::Instance();

    DownloadFailure last;
    for (size_t pos = 0; pos < urls.size(); ++pos) {
        const std::wstring& url = urls[pos];
        if (StopRequested(options.stop)) {
            last = DownloadFailure();
            last.text = cancelled;
            last.cancelled = true;
            break;
        }
        // Files another server wrote are not removed here: the next attempt keeps them unless it
        // writes its own, so a later attempt at that server can continue them.
        if (pos > 0) log.Write(L"WARN", L"换下一个地址重试: " + url);
        const std::wstring proxy = ProxyForUrl(choice, url);
        if (proxy.empty() && !choice.proxy.empty()) log.Write(L"INFO", ProxyBypassedText(UrlHost(url)));
        UrlAttempt attempt = RunAttempt(url, proxy, options);
        const std::wstring notice = TakeSecureProtocolsNotice();
        if (!notice.empty()) log.Write(L"WARN", notice);
        last = DownloadFailure();
        last.status = attempt.status;
        if (attempt.outcome.ok()) {
            if (!options.verify) return true;
            std::wstring reason;
            if (options.verify(partPath, &reason)) return true;
            DeleteFileW(partPath.c_str());
            last.text = reason;
            last.rejected = true;
            log.Write(L"ERROR", L"该地址失败: " + reason + L"（" + url + L"）");
            continue;
        }
        if (StopRequested(options.stop)) {
            last.text = cancelled;
            last.cancelled = true;
            break;
        }
        last.text = NetOutcomeText(attempt.outcome);
        last.advice = NetAdvice(attempt.outcome, !proxy.empty());
        log.Write(L"ERROR", L"该地址失败: " + last.text);
    }
    if (last.text.empty()) last.text = L"下载失败";
    if (failure) *failure = last;
    return false;
}

}  // namespace mw
