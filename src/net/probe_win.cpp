// One-byte range request that tells whether a URL serves ranges and how large the resource is.
#include "net/probe.h"

#include "net/http.h"

namespace mw {

ProbeResult ProbeRange(const std::wstring& url, const HttpOpenOptions& options) {
    ProbeResult result;
    HttpRequest request;
    result.outcome = request.Open(url, options);
    if (!result.outcome.ok()) return result;
    result.outcome = request.Send(0, 0, true);
    if (!result.outcome.ok()) return result;
    result.status = request.StatusCode();
    std::wstring header;
    request.QueryHeaderText(WINHTTP_QUERY_ETAG, nullptr, &result.etag);
    request.QueryHeaderText(WINHTTP_QUERY_LAST_MODIFIED, nullptr, &result.lastModified);
    if (result.status == 206) {
        // A 206 must answer the byte asked for; any other range says the server is not to be trusted
        // with ranges at all.
        request.QueryHeaderText(WINHTTP_QUERY_CUSTOM, L"Content-Range", &header);
        const ContentRange range = ParseContentRange(header);
        if (!RangeAnswers(range, 0, 0, 0)) {
            result.outcome = DetailFailure(NetResult::WrongRange, header.empty() ? L"（无）" : header);
            return result;
        }
        result.size = range.total;
        result.rangeSupported = true;
    } else if (result.status == 200) {
        if (request.QueryHeaderText(WINHTTP_QUERY_CONTENT_LENGTH, nullptr, &header)) {
            result.size = ParseDecimalU64(header);
        }
    } else {
        result.outcome = request.StatusFailure(result.status);
    }
    return result;
}

}  // namespace mw
