// One small GET whose body is kept in memory: the network check's request.
#include "net/small_get.h"

#include <memory>

#include "base/win.h"
#include "net/body.h"
#include "net/deadline_run.h"
#include "net/http.h"

namespace mw {

namespace {

// Opens and sends without a range, and reads the body into memory only after a 2xx; any other
// status is kept, with StatusFailure's outcome and no body.
SmallGet GetWithin(const std::wstring& url, const HttpOpenOptions& options) {
    SmallGet result;
    HttpRequest request;
    result.outcome = request.Open(url, options);
    if (result.outcome.ok()) result.outcome = request.Send(0, 0, false);
    if (!result.outcome.ok()) return result;
    result.status = request.StatusCode();
    if (result.status < 200 || result.status > 299) {
        result.outcome = request.StatusFailure(result.status);
        return result;
    }
    BodyCopy copy;
    copy.memory = &result.body;
    copy.want = kSmallBodyLimit + 1;
    copy.deadline = options.deadline;
    copy.deadlineSeconds = options.deadlineSeconds;
    result.outcome = CopyBody(request, copy);
    return result;
}

}  // namespace

SmallGet HttpGetSmall(const std::wstring& url, const std::wstring& proxy, int timeoutSeconds) {
    // Held through a shared_ptr that the lambda copies, so the options, URL, watch and result stay
    // alive for the worker even after this function returns.
    struct Work {
        HttpOpenOptions options;
        std::wstring url;
        std::shared_ptr<RequestWatch> watch = std::make_shared<RequestWatch>();
        SmallGet result;
    };
    std::shared_ptr<Work> work = std::make_shared<Work>();
    work->url = url;
    work->options = TransferOpenOptions(proxy, timeoutSeconds);
    // A timeout of 0 or less is stated as 600 seconds in the failure and the body's deadline.
    work->options.deadlineSeconds = timeoutSeconds > 0 ? timeoutSeconds : 600;
    work->options.deadline = GetTickCount64() + work->options.receiveMs;
    work->options.watch = work->watch.get();
    SmallGet result;
    if (RunWithDeadline([work]() { work->result = GetWithin(work->url, work->options); }, work->options.deadline,
                        work->watch)) {
        result = work->result;
    } else {
        // The work did not end in time: status stays 0 and the body empty.
        result.outcome = SecondsFailure(NetResult::DeadlinePassed, work->options.deadlineSeconds);
    }
    // Set in both cases, from the proxy mode the options chose.
    result.viaProxy = work->options.proxyMode == ProxyMode::Named;
    return result;
}

}  // namespace mw
