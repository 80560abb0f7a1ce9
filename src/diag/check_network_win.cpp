// The network check's request.
#include "diag/check_network.h"

#include "base/text.h"
#include "base/win.h"
#include "net/body.h"
#include "net/http.h"
#include "net/http_text.h"

namespace mw {

namespace {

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

}  // namespace mw
