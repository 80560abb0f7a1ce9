// Pure pieces of the HTTP layer: open options, proxy name, time-outs, request headers, header numbers, error texts.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

extern const wchar_t kHttpUserAgent[];

enum class ProxyMode {
    SystemDefault,  // WinHTTP's own machine configuration (WINHTTP_ACCESS_TYPE_DEFAULT_PROXY)
    Named,          // proxyName
    None,           // always direct
};

class RequestWatch;

// How HttpRequest::Open opens its session: the proxy, its credentials and the limit of each wait.
struct HttpOpenOptions {
    ProxyMode proxyMode = ProxyMode::SystemDefault;
    std::wstring proxyName;  // Named only
    // Named only: what a 407 is answered with. Without them only NTLM and Negotiate are tried, with
    // the program's own identity.
    std::wstring proxyUser;
    std::wstring proxyPassword;
    bool proxyCredentials = false;
    uint32_t resolveMs = 20000;
    uint32_t connectMs = 30000;
    uint32_t sendMs = 60000;
    // From the start of Send until the response headers have arrived, name resolution, connecting
    // and sending included. WinHTTP sets no limit of its own here, nor does Wine.
    uint32_t headerMs = 60000;
    uint32_t receiveMs = 600000;  // each read of the body
    // GetTickCount64 value by which the whole request must be over (0: none): every limit above is
    // cut to what remains of it, and `watch` closes the request should a wait outlast it.
    uint64_t deadline = 0;
    int deadlineSeconds = 0;        // the time the deadline gave, for the text when it passes
    RequestWatch* watch = nullptr;  // not owned; null: no watchdog
    // For the layer's own second looks at a failure: certificate checks to skip (SECURITY_FLAG_IGNORE_*),
    // whether WinHTTP follows redirects, and whether a failure is looked into at all.
    uint32_t ignoreCertChecks = 0;
    bool followRedirects = true;
    bool explainFailures = true;
};

// A transfer's session: a blank proxy means the system default, any other is named (its address
// without "scheme://" and user information, which become the credentials). Body reads wait
// receiveSeconds (ReceiveTimeoutMs), the response headers headerSeconds (receiveSeconds when 0 or less).
HttpOpenOptions TransferOpenOptions(const std::wstring& proxy, int receiveSeconds, int headerSeconds = 0);
// The local connector's metrics server: never through a proxy, one second for each step.
HttpOpenOptions LocalOpenOptions();
// The options with every limit cut to what remains until options.deadline at `now` (1 ms at least).
HttpOpenOptions CutToDeadline(const HttpOpenOptions& options, uint64_t now);

// The proxy address handed to WinHTTP: trimmed, without "scheme://", user information and path.
std::wstring ProxyNameForWinHttp(const std::wstring& proxy);
// Receive time-out in milliseconds; 0 or less means 600 seconds.
uint32_t ReceiveTimeoutMs(int timeoutSeconds);
// How long one wait of a transfer may take, in seconds: min(timeout, stall) when the stall check
// is on. It bounds the wait for the response headers and each read of the body.
int WaitLimitSeconds(int timeoutSeconds, int stallSeconds);
// WINHTTP_FLAG_REFRESH, plus WINHTTP_FLAG_SECURE for https (checked against winhttp.h where it is used).
constexpr uint32_t OpenRequestFlags(bool secure) { return secure ? 0x800100u : 0x100u; }
// The fixed request headers, followed by the range line when withRange.
std::wstring RequestHeaderText(uint64_t rangeFirst, uint64_t rangeLast, bool withRange);
// Leading white space skipped, digits up to the first other character; no digits give 0,
// a value beyond 64 bits gives the largest 64-bit value.
uint64_t ParseDecimalU64(const std::wstring& text);
// The total of a Content-Range value ("bytes 0-0/4096"); 0 for "*" or a value without "/".
uint64_t ContentRangeTotal(const std::wstring& contentRange);

// A Content-Range value "bytes first-last/total" (total "*" when unknown).
struct ContentRange {
    bool valid = false;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;  // 0 for "*"
};
ContentRange ParseContentRange(const std::wstring& value);
// True when a 206 answer to "bytes=first-last" is usable: it starts at `first`, ends at or before
// `last`, and states `total` (or "*") when total is known (not 0).
bool RangeAnswers(const ContentRange& range, uint64_t first, uint64_t last, uint64_t total);

// The short Chinese meaning of a common WinHTTP error code, or null for any other code.
const wchar_t* WinHttpErrorMeaning(uint32_t code);
// True for the codes of a failed TLS handshake that is not about the certificate (the protocols
// or cipher suites did not meet): the TLS 1.2 fix and Windows updates may cure these.
bool IsTlsProtocolCode(uint32_t code);
// "%u: meaning" for a code of the table; else "%u: " + moduleText when that is not blank; else "%u".
std::wstring ComposeWinHttpErrorText(uint32_t code, const std::wstring& moduleText);
// The rendering of an error of a transfer: WinHTTP codes (12000-12999) as above, with winhttp.dll's
// own message table for the codes outside the table; every other code as Win32ErrorText.
std::wstring NetErrorText(uint32_t code);

}  // namespace mw
