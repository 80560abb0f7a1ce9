// One synchronous WinHTTP GET: open with proxy and time-outs, send with an optional range, read the body.
#pragma once

#include <cstdint>
#include <string>

#include "base/handles.h"
#include "net/http_text.h"
#include "net/outcome.h"

#include <winhttp.h>

namespace mw {

struct InternetHandleTraits {
    static HINTERNET Empty() { return nullptr; }
    static bool IsValid(HINTERNET h) { return h != nullptr; }
    static void Close(HINTERNET h) { WinHttpCloseHandle(h); }
};

using UniqueInternet = UniqueResource<HINTERNET, InternetHandleTraits>;

struct CrackedUrl {
    std::wstring host;
    std::wstring path;  // URL path followed by the query and fragment
    uint16_t port = 0;
    bool secure = false;
    bool valid = false;
    uint32_t error = 0;  // why not valid: WinHttpCrackUrl's code, or the WinHTTP code for a bad scheme or host
};

// http and https only; a host, path or query longer than WinHTTP's buffers fails.
CrackedUrl CrackUrl(const std::wstring& url);

// Owns the session, connection and request of one transfer; never shared between threads.
class HttpRequest {
public:
    HttpRequest() = default;
    ~HttpRequest() { Close(); }
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // BadUrl (no handle opened) or CallFailed naming the WinHTTP call. A failed Open may leave
    // handles open until Close.
    NetOutcome Open(const std::wstring& url, const HttpOpenOptions& options);
    // Sends "Range: bytes=first-last" (both inclusive) when withRange; waits for the headers.
    // RequestFailed with the code of the send or of the wait.
    NetOutcome Send(uint64_t rangeFirst, uint64_t rangeLast, bool withRange);
    // 0 when the status cannot be queried.
    uint32_t StatusCode();
    // infoLevel is a WINHTTP_QUERY_* value; name is used with WINHTTP_QUERY_CUSTOM, else null.
    // False when the header is absent or longer than 511 characters.
    bool QueryHeaderText(uint32_t infoLevel, const wchar_t* name, std::wstring* value);
    // ReadFailed with the code of the failed query or read.
    NetOutcome QueryAvailable(uint32_t* count);
    NetOutcome Read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead);
    // Closes request, connection and session, in that order.
    void Close();

private:
    UniqueInternet session_;
    UniqueInternet connection_;
    UniqueInternet request_;
};

}  // namespace mw
