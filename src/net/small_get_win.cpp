// One small GET whose body is kept in memory: the network check's request.
#include "net/small_get.h"

#include "net/body.h"
#include "net/http.h"

namespace mw {

SmallGet HttpGetSmall(const std::wstring& url, const std::wstring& proxy, int timeoutSeconds) {
    SmallGet result;
    HttpRequest request;
    result.outcome = request.Open(url, TransferOpenOptions(proxy, timeoutSeconds));
    if (result.outcome.ok()) result.outcome = request.Send(0, 0, false);
    if (!result.outcome.ok()) return result;
    result.status = request.StatusCode();
    if (result.status < 200 || result.status > 299) {
        result.outcome = StatusFailure(result.status);
        return result;
    }
    BodyCopy copy;
    copy.memory = &result.body;
    copy.want = kSmallBodyLimit + 1;
    result.outcome = CopyBody(request, copy);
    return result;
}

}  // namespace mw
