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

// How HttpRequest::Open opens its session: the proxy and the time-out of each step.
struct HttpOpenOptions {
    ProxyMode proxyMode = ProxyMode::SystemDefault;
    std::wstring proxyName;  // Named only
    uint32_t resolveMs = 20000;
    uint32_t connectMs = 30000;
    uint32_t sendMs = 60000;
    uint32_t receiveMs = 600000;
};

// A transfer's session: a blank proxy means the system default, any other is named (without
// "scheme://"); the receive time-out as ReceiveTimeoutMs.
HttpOpenOptions TransferOpenOptions(const std::wstring& proxy, int timeoutSeconds);
// The local connector's metrics server: never through a proxy, one second for each step.
HttpOpenOptions LocalOpenOptions();

// The proxy name handed to WinHTTP: trimmed, and only the part after the first "://" when present.
std::wstring ProxyNameForWinHttp(const std::wstring& proxy);
// Receive time-out in milliseconds; 0 or less means 600 seconds.
uint32_t ReceiveTimeoutMs(int timeoutSeconds);
// The receive time-out to open a body's request with, in seconds: min(timeout, stall) when the
// stall check is on. WinHTTP (and Wine's) takes it from the request's start, not from a later change.
int BodyReceiveSeconds(int timeoutSeconds, int stallSeconds);
// WINHTTP_FLAG_REFRESH, plus WINHTTP_FLAG_SECURE for https (checked against winhttp.h where it is used).
constexpr uint32_t OpenRequestFlags(bool secure) { return secure ? 0x800100u : 0x100u; }
// The fixed request headers, followed by the range line when withRange.
std::wstring RequestHeaderText(uint64_t rangeFirst, uint64_t rangeLast, bool withRange);
// Leading white space skipped, digits up to the first other character; no digits give 0,
// a value beyond 64 bits gives the largest 64-bit value.
uint64_t ParseDecimalU64(const std::wstring& text);
// The total of a Content-Range value ("bytes 0-0/4096"); 0 for "*" or a value without "/".
uint64_t ContentRangeTotal(const std::wstring& contentRange);

// The short Chinese meaning of a common WinHTTP error code, or null for any other code.
const wchar_t* WinHttpErrorMeaning(uint32_t code);
// True for the TLS and secure-channel codes that the TLS 1.2 fix (tlsfix) can cure.
bool IsTlsErrorCode(uint32_t code);
// "%u: meaning" for a code of the table; else "%u: " + moduleText when that is not blank; else "%u".
std::wstring ComposeWinHttpErrorText(uint32_t code, const std::wstring& moduleText);
// The rendering of an error of a transfer: WinHTTP codes (12000-12999) as above, with winhttp.dll's
// own message table for the codes outside the table; every other code as Win32ErrorText.
std::wstring NetErrorText(uint32_t code);

}  // namespace mw
