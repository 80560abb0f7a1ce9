// One synchronous WinHTTP GET: open with proxy and time-outs, send with an optional range, read the body.
#include "net/http.h"

#include <vector>

#include "base/text.h"

namespace mw {

static_assert(OpenRequestFlags(true) == (WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH), "https request flags");
static_assert(OpenRequestFlags(false) == WINHTTP_FLAG_REFRESH, "http request flags");

CrackedUrl CrackUrl(const std::wstring& url) {
    CrackedUrl result;
    std::vector<wchar_t> host(1024, L'\0');
    std::vector<wchar_t> path(8192, L'\0');
    std::vector<wchar_t> extra(4096, L'\0');
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (url.empty()) {
        result.error = ERROR_WINHTTP_INVALID_URL;
        return result;
    }
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        result.error = GetLastError();
        return result;
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        result.error = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        return result;
    }
    result.host.assign(host.data(), parts.dwHostNameLength);
    result.path.assign(path.data(), parts.dwUrlPathLength);
    if (parts.dwExtraInfoLength > 0) result.path.append(extra.data(), parts.dwExtraInfoLength);
    result.port = parts.nPort;
    result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    result.valid = !result.host.empty();
    if (!result.valid) result.error = ERROR_WINHTTP_INVALID_URL;
    return result;
}

NetOutcome HttpRequest::Open(const std::wstring& url, const HttpOpenOptions& options) {
    CrackedUrl cracked = CrackUrl(url);
    if (!cracked.valid) return CallFailure(NetResult::BadUrl, L"WinHttpCrackUrl", cracked.error, url);
    if (options.proxyMode == ProxyMode::Named) {
        session_.reset(WinHttpOpen(kHttpUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, options.proxyName.c_str(),
                                   WINHTTP_NO_PROXY_BYPASS, 0));
    } else {
        const DWORD access =
            options.proxyMode == ProxyMode::None ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
        session_.reset(WinHttpOpen(kHttpUserAgent, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session_) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpOpen", err);
    }
    WinHttpSetTimeouts(session_.get(), static_cast<int>(options.resolveMs), static_cast<int>(options.connectMs),
                       static_cast<int>(options.sendMs), static_cast<int>(options.receiveMs));
    connection_.reset(WinHttpConnect(session_.get(), cracked.host.c_str(), cracked.port, 0));
    if (!connection_) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpConnect", err);
    }
    request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", cracked.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, OpenRequestFlags(cracked.secure)));
    if (!request_) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpOpenRequest", err);
    }
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    WinHttpSetOption(request_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    return NetOutcome();
}

NetOutcome HttpRequest::Send(uint64_t rangeFirst, uint64_t rangeLast, bool withRange) {
    if (!request_) return CallFailure(NetResult::RequestFailed, L"WinHttpSendRequest", ERROR_INVALID_HANDLE);
    std::wstring headers = RequestHeaderText(rangeFirst, rangeLast, withRange);
    if (!WinHttpSendRequest(request_.get(), headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0)) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::RequestFailed, L"WinHttpSendRequest", err);
    }
    if (!WinHttpReceiveResponse(request_.get(), nullptr)) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::RequestFailed, L"WinHttpReceiveResponse", err);
    }
    return NetOutcome();
}

uint32_t HttpRequest::StatusCode() {
    DWORD value = 0;
    DWORD length = sizeof(value);
    if (request_) {
        WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &value, &length, WINHTTP_NO_HEADER_INDEX);
    }
    return value;
}

bool HttpRequest::QueryHeaderText(uint32_t infoLevel, const wchar_t* name, std::wstring* value) {
    if (!request_) return false;
    wchar_t buffer[512] = {};
    DWORD length = sizeof(buffer);
    if (!WinHttpQueryHeaders(request_.get(), infoLevel, name ? name : WINHTTP_HEADER_NAME_BY_INDEX, buffer,
                             &length, WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    size_t count = length / sizeof(wchar_t);
    if (count > 512) count = 512;
    std::wstring text(buffer, count);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (value) *value = text;
    return true;
}

NetOutcome HttpRequest::QueryAvailable(uint32_t* count) {
    if (count) *count = 0;
    if (!request_) return CallFailure(NetResult::ReadFailed, L"WinHttpQueryDataAvailable", ERROR_INVALID_HANDLE);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::ReadFailed, L"WinHttpQueryDataAvailable", err);
    }
    if (count) *count = available;
    return NetOutcome();
}

NetOutcome HttpRequest::Read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!request_) return CallFailure(NetResult::ReadFailed, L"WinHttpReadData", ERROR_INVALID_HANDLE);
    DWORD got = 0;
    if (!WinHttpReadData(request_.get(), buffer, maxBytes, &got)) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::ReadFailed, L"WinHttpReadData", err);
    }
    if (bytesRead) *bytesRead = got;
    return NetOutcome();
}

void HttpRequest::Close() {
    request_.reset();
    connection_.reset();
    session_.reset();
}

}  // namespace mw
