// One synchronous WinHTTP GET: open with proxy and time-outs, send with an optional range, read the body.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The handles of one request, shared by their owner and the watchdog. Whoever sets `taken` under
// the lock closes them; the other never touches them again.
struct RequestHandles {
    std::mutex lock;
    bool taken = false;
    UniqueInternet session;
    UniqueInternet connection;
    UniqueInternet request;
};

// What WinHTTP's status callback reported during a send: the redirect targets in order (as the
// Location said, possibly relative) and the flags of a secure failure.
struct RequestEvents {
    std::vector<std::wstring> hops;
    uint32_t secureFlags = 0;
};
// Records one callback: WINHTTP_CALLBACK_STATUS_REDIRECT (info: the target, length in characters)
// or WINHTTP_CALLBACK_STATUS_SECURE_FAILURE (info: the flags); anything else is ignored.
void RecordRequestEvent(RequestEvents& events, uint32_t status, const void* info, uint32_t length);

// Owns the session, connection and request of one transfer; never shared between threads (the
// watchdog only ever closes them).
class HttpRequest {
public:
    HttpRequest();
    ~HttpRequest() { Close(); }
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // BadUrl (no handle opened) or CallFailed naming the WinHTTP call. A failed Open may leave
    // handles open until Close.
    NetOutcome Open(const std::wstring& url, const HttpOpenOptions& options);
    // Sends "Range: bytes=first-last" (both inclusive) when withRange, then extraHeaders (whole
    // lines with CR LF), and waits for the headers within the options' header limit. A proxy's 407
    // is answered from the options' credentials, a request for a client certificate with none.
    // Done for any other status except a redirect WinHTTP refused to follow (RedirectRefused).
    // Failures name their cause: NoResponse, DeadlinePassed, the ProxyAuth kinds, Certificate,
    // TooManyRedirects, UnsupportedRedirect, RedirectRefused, else RequestFailed with the code.
    NetOutcome Send(uint64_t rangeFirst, uint64_t rangeLast, bool withRange,
                    const std::wstring& extraHeaders = std::wstring());
    // 0 when the status cannot be queried.
    uint32_t StatusCode();
    // infoLevel is a WINHTTP_QUERY_* value; name is used with WINHTTP_QUERY_CUSTOM, else null.
    // False when the header is absent or longer than 511 characters.
    bool QueryHeaderText(uint32_t infoLevel, const wchar_t* name, std::wstring* value);
    // HttpStatus for the status, with the first line of a short text or JSON body.
    NetOutcome StatusFailure(uint32_t status);
    // ReadFailed with the code of the failed query or read; DeadlinePassed once the watchdog has
    // closed the request or the deadline's cut of the receive time-out has run out.
    NetOutcome QueryAvailable(uint32_t* count);
    NetOutcome Read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead);
    // Closes request, connection and session, in that order, unless the watchdog took them.
    void Close();

private:
    HINTERNET RequestHandle();
    NetOutcome ReadFailure(const wchar_t* call, uint32_t code);
    NetOutcome SendFailure(const wchar_t* call, uint32_t code);

    std::shared_ptr<RequestHandles> handles_;
    std::unique_ptr<RequestEvents> events_;  // the callback's context: its address never moves
    std::wstring url_;
    HttpOpenOptions options_;
};

// The watchdog of a transfer: every request opened with it is registered, and CloseAll takes and
// closes the handles of those still open (and of any opened later).
class RequestWatch {
public:
    void Add(const std::shared_ptr<RequestHandles>& handles);
    void CloseAll();

private:
    std::mutex lock_;
    bool closed_ = false;
    std::vector<std::weak_ptr<RequestHandles>> requests_;
};

}  // namespace mw
