// Pure pieces of the HTTP layer: open options, proxy name, time-outs, request headers, header numbers, error texts.
#include "net/http_text.h"

#include "base/decimal.h"
#include "base/proxy_setting.h"
#include "base/text.h"
#include "base/version.h"

namespace mw {

// Every session HttpRequest::Open creates is opened with this text as its User-Agent, with the
// short version joined in at compile time.
const wchar_t kHttpUserAgent[] = L"mosswarden/" MW_VERSION_SHORT_W L" (Windows; cloudflared bootstrapper)";

// The proxy text is parsed once. An empty address sends the session to the system default, so
// credentials are only copied for a named proxy, where Send's 407 handling can use them. Example:
// receiveSeconds 30 and headerSeconds 0 give receiveMs and headerMs both 30000.
HttpOpenOptions TransferOpenOptions(const std::wstring& proxy, int receiveSeconds, int headerSeconds) {
    HttpOpenOptions options;
    const ProxySetting setting = ParseProxySetting(proxy);
    options.proxyName = setting.address;
    options.proxyMode = options.proxyName.empty() ? ProxyMode::SystemDefault : ProxyMode::Named;
    if (options.proxyMode == ProxyMode::Named) {
        options.proxyUser = setting.user;
        options.proxyPassword = setting.password;
        options.proxyCredentials = setting.credentials;
    }
    options.receiveMs = ReceiveTimeoutMs(receiveSeconds);
    // A header limit of 0 or less reuses receiveMs rather than the 600-second default, so a short
    // receive limit also bounds the wait for the headers.
    options.headerMs = headerSeconds > 0 ? ReceiveTimeoutMs(headerSeconds) : options.receiveMs;
    return options;
}

HttpOpenOptions LocalOpenOptions() {
    HttpOpenOptions options;
    options.proxyMode = ProxyMode::None;
    // The chained assignment sets all five waits to 1000 ms. The deadline stays 0, so
    // CutToDeadline leaves them as they are.
    options.resolveMs = options.connectMs = options.sendMs = options.headerMs = options.receiveMs = 1000;
    return options;
}

// Limits only shrink here, never grow. Example: deadline 10000 and now 9500 leave 500, so a
// connectMs of 30000 becomes 500 while a resolveMs of 300 stays. A deadline already reached leaves
// 1, which keeps every limit above zero.
HttpOpenOptions CutToDeadline(const HttpOpenOptions& options, uint64_t now) {
    HttpOpenOptions cut = options;
    if (options.deadline == 0) return cut;
    const uint64_t left = options.deadline > now ? options.deadline - now : 1;
    for (uint32_t* limit : {&cut.resolveMs, &cut.connectMs, &cut.sendMs, &cut.headerMs, &cut.receiveMs}) {
        // The cast cannot truncate, because left is then below a value that already fits 32 bits.
        if (*limit > left) *limit = static_cast<uint32_t>(left);
    }
    return cut;
}

std::wstring ProxyNameForWinHttp(const std::wstring& proxy) { return ParseProxySetting(proxy).address; }

uint32_t ReceiveTimeoutMs(int timeoutSeconds) {
    // Example: 30 gives 30000; 0 or -5 gives 600000.
    int seconds = timeoutSeconds > 0 ? timeoutSeconds : 600;
    return static_cast<uint32_t>(seconds) * 1000u;
}

// Example: timeout 0 and stall 120 give 120 (600 is the default); timeout 60 and stall 120 give
// 60, because the stall is not shorter.
int WaitLimitSeconds(int timeoutSeconds, int stallSeconds) {
    int timeout = timeoutSeconds > 0 ? timeoutSeconds : 600;
    if (stallSeconds > 0 && stallSeconds < timeout) return stallSeconds;
    return timeout;
}

std::wstring RequestHeaderText(uint64_t rangeFirst, uint64_t rangeLast, bool withRange) {
    // Accept-Encoding: identity asks for the body without content coding, so byte counts and
    // ranges refer to the bytes as stored.
    std::wstring text = L"Accept: */*\r\nAccept-Encoding: identity\r\n";
    if (withRange) {
        // Both ends are inclusive: first 0 and last 1023 ask for 1024 bytes.
        text += FormatText(L"Range: bytes=%llu-%llu\r\n", static_cast<unsigned long long>(rangeFirst),
                           static_cast<unsigned long long>(rangeLast));
    }
    return text;
}

uint64_t ParseDecimalU64(const std::wstring& text) { return ParseDecimal(text, kSkipBlanks).magnitude; }

// Only the part after the first slash is read, so "bytes 0-0/4096" gives 4096. ParseDecimalU64
// drops anything after the digits.
uint64_t ContentRangeTotal(const std::wstring& contentRange) {
    size_t slash = contentRange.find(L'/');
    if (slash == std::wstring::npos) return 0;
    std::wstring total = TrimText(contentRange.substr(slash + 1));
    if (total == L"*") return 0;
    return ParseDecimalU64(total);
}

// This form is stricter than ContentRangeTotal: each number must be the whole trimmed text and fit
// in 64 bits. Examples: "bytes 0-99/1000" gives 0, 99 and 1000. "bytes 100-99/1000" fails because
// last is below first. "bytes 0-1000/1000" fails because the total must exceed last.
ContentRange ParseContentRange(const std::wstring& value) {
    ContentRange range;
    std::wstring text = TrimText(value);
    if (!StartsWithNoCase(text, L"bytes ")) return range;
    // The prefix check ignores case, and 6 is the length of "bytes ".
    text = TrimText(text.substr(6));
    const size_t dash = text.find(L'-');
    const size_t slash = text.find(L'/');
    // Requiring slash after dash rejects a text whose only dash lies in the total.
    if (dash == std::wstring::npos || slash == std::wstring::npos || slash < dash) return range;
    const unsigned strict = kWholeText | kOverflowInvalid;
    const Decimal first = ParseDecimal(TrimText(text.substr(0, dash)), strict);
    const Decimal last = ParseDecimal(TrimText(text.substr(dash + 1, slash - dash - 1)), strict);
    const std::wstring totalText = TrimText(text.substr(slash + 1));
    const Decimal total = ParseDecimal(totalText, strict);
    if (!first.valid || !last.valid || last.magnitude < first.magnitude) return range;
    // The total is parsed even for "*", but its validity only counts when the text is not "*".
    if (totalText != L"*" && (!total.valid || total.magnitude <= last.magnitude)) return range;
    range.valid = true;
    range.first = first.magnitude;
    range.last = last.magnitude;
    range.total = totalText == L"*" ? 0 : total.magnitude;
    return range;
}

bool RangeAnswers(const ContentRange& range, uint64_t first, uint64_t last, uint64_t total) {
    if (!range.valid || range.first != first || range.last > last) return false;
    return total == 0 || range.total == 0 || range.total == total;
}

namespace {

struct CodeMeaning {
    uint32_t code;
    const wchar_t* meaning;
};

// FindMeaning searches this table linearly. Codes not in it fall back to the module text in
// ComposeWinHttpErrorText.
const CodeMeaning kWinHttpMeanings[] = {
    {12002, L"超时，服务器长时间没有响应"},
    {12007, L"无法解析服务器名称（DNS）"},
    {12029, L"无法连接到服务器"},
    {12030, L"连接被中止"},
    {12031, L"连接被重置"},
    {12152, L"服务器的响应无效"},
    // winhttp.h calls 12156 a failed redirect; on Windows 7 it is what a failed TLS handshake with the
    // redirect target (GitHub's release storage) looks like.
    {12156, L"重定向失败（多为跳转后的 TLS/安全通道失败）"},
    {12157, L"安全通道错误（TLS 握手失败）"},
    {12175, L"安全连接失败（TLS）"},
};

const CodeMeaning* FindMeaning(uint32_t code) {
    for (const CodeMeaning& entry : kWinHttpMeanings) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

}  // namespace

const wchar_t* WinHttpErrorMeaning(uint32_t code) {
    const CodeMeaning* entry = FindMeaning(code);
    return entry ? entry->meaning : nullptr;
}

// Only these two codes count; 12156 is not included, although its table text mentions TLS.
bool IsTlsProtocolCode(uint32_t code) { return code == 12157 || code == 12175; }

// The table's meaning wins over moduleText. Examples: 12029 gives "12029: " followed by its table
// text; 12345 with module text "  x \r\n" gives "12345: x"; with blank module text it gives just
// "12345".
std::wstring ComposeWinHttpErrorText(uint32_t code, const std::wstring& moduleText) {
    const wchar_t* meaning = WinHttpErrorMeaning(code);
    if (meaning) return FormatText(L"%u: %s", unsigned(code), meaning);
    std::wstring text = TrimText(moduleText);
    if (!text.empty()) return FormatText(L"%u: %s", unsigned(code), text.c_str());
    return FormatText(L"%u", unsigned(code));
}

}  // namespace mw
