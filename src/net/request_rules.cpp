// Pure decisions of one request: proxy authentication, TLS protocols, certificate problems,
// redirect targets and the line an error page shows.
#include "net/request_rules.h"

#include <atomic>

#include "base/text.h"

namespace mw {

namespace {

// Moved only by compare-exchange, so across threads the notice is armed once and handed out once.
std::atomic<int> g_secureProtocolsNotice{0};  // 0: nothing to say, 1: to be said, 2: said

}  // namespace

// answered > 0 means credentials were already offered and the proxy asked again. That is a refusal
// of the configured user, or of the program's own identity when there is none. Otherwise the first
// supported scheme in order Negotiate, NTLM, Digest, Basic is answered. Digest and Basic need a
// user, so for example a proxy offering only Basic with no user gives Needed.
ProxyAuthDecision DecideProxyAuth(uint32_t supported, bool haveUser, int answered) {
    ProxyAuthDecision decision;
    if (answered > 0) {
        decision.step = haveUser ? ProxyAuthStep::Refused : ProxyAuthStep::IdentityRefused;
        return decision;
    }
    const uint32_t order[] = {kAuthNegotiate, kAuthNtlm, kAuthDigest, kAuthBasic};
    for (uint32_t scheme : order) {
        if (!(supported & scheme)) continue;
        if ((scheme == kAuthDigest || scheme == kAuthBasic) && !haveUser) continue;
        decision.step = ProxyAuthStep::Answer;
        decision.scheme = scheme;
        return decision;
    }
    decision.step = ProxyAuthStep::Needed;
    return decision;
}

// Answer is not a failure, so it shares the Needed mapping. Callers turn a step into a result only
// when it is not answered.
NetResult ProxyAuthResult(ProxyAuthStep step) {
    switch (step) {
        case ProxyAuthStep::Refused: return NetResult::ProxyAuthRefused;
        case ProxyAuthStep::IdentityRefused: return NetResult::ProxyIdentityRefused;
        case ProxyAuthStep::Answer:
        case ProxyAuthStep::Needed: break;
    }
    return NetResult::ProxyAuthNeeded;
}

// set applies the flags and reports its error code on failure. Only an invalid-parameter failure
// leads to the TLS 1.0 retry. Any other failure returns Default without retrying.
SecureProtocols ApplySecureProtocols(const std::function<bool(uint32_t flags, uint32_t* code)>& set) {
    uint32_t code = 0;
    if (set(kTls10 | kTls11 | kTls12, &code)) return SecureProtocols::Tls10To12;
    // ERROR_INVALID_PARAMETER: Windows 7 without KB3140245 knows no flag beyond TLS 1.0.
    if (code != 87) return SecureProtocols::Default;
    return set(kTls10, &code) ? SecureProtocols::Tls10Only : SecureProtocols::Default;
}

// Arms the notice only from 0, so once it has been taken (2) a later Tls10Only does not arm it
// again.
void NoteSecureProtocols(SecureProtocols result) {
    if (result != SecureProtocols::Tls10Only) return;
    int expected = 0;
    g_secureProtocolsNotice.compare_exchange_strong(expected, 1);
}

// Returns the text to exactly one caller after arming. Before arming, and after it has been taken,
// the result is empty.
std::wstring TakeSecureProtocolsNotice() {
    int expected = 1;
    if (!g_secureProtocolsNotice.compare_exchange_strong(expected, 2)) return std::wstring();
    return L"本机 WinHTTP 不接受 TLS 1.1/1.2 的设置，缺少 Windows 更新 KB3140245，只能用 TLS 1.0："
           L"装上 KB3140245 后不必再改注册表（--tlsfix 仍可为其他程序打开 TLS 1.2）";
}

// The order of tests decides when several flags are set: a date fault combined with an unknown CA
// reads as Date.
CertProblem CertProblemFromFlags(uint32_t flags) {
    if (flags & kSecureFlagDateInvalid) return CertProblem::Date;
    if (flags & kSecureFlagInvalidCa) return CertProblem::Untrusted;
    if (flags & kSecureFlagCnInvalid) return CertProblem::Name;
    if (flags & kSecureFlagRevoked) return CertProblem::Revoked;
    if (flags & kSecureFlagWrongUsage) return CertProblem::WrongUsage;
    if (flags & kSecureFlagRevocationFailed) return CertProblem::RevocationUnknown;
    if (flags & kSecureFlagInvalidCert) return CertProblem::Invalid;
    return CertProblem::None;
}

// Maps the WinHTTP certificate error codes to problems. Any other code gives None, which lets
// ReadSendFailure fall back to the callback's flags.
CertProblem CertProblemFromCode(uint32_t code) {
    switch (code) {
        case 12037: return CertProblem::Date;
        case 12038: return CertProblem::Name;
        case 12045: return CertProblem::Untrusted;
        case 12057: return CertProblem::RevocationUnknown;
        case 12169: return CertProblem::Invalid;
        case 12170: return CertProblem::Revoked;
        case 12179: return CertProblem::WrongUsage;
        default: break;
    }
    return CertProblem::None;
}

// Pairs four problems with their ignore flags. Revoked, RevocationUnknown and Invalid have no
// entry here.
const CertCheck kCertChecks[4] = {
    {CertProblem::Date, kIgnoreDateInvalid},
    {CertProblem::Untrusted, kIgnoreUnknownCa},
    {CertProblem::Name, kIgnoreCnInvalid},
    {CertProblem::WrongUsage, kIgnoreWrongUsage},
};

std::wstring UrlScheme(const std::wstring& url) {
    size_t colon = url.find(L':');
    if (colon == std::wstring::npos || colon == 0) return std::wstring();
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = url[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        const bool later = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        if (!letter && !(i > 0 && later)) return std::wstring();
    }
    return ToLowerAscii(url.substr(0, colon));
}

std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location) {
    const std::wstring target = TrimText(location);
    if (!UrlScheme(target).empty()) return target;
    const std::wstring scheme = UrlScheme(base);
    if (target.compare(0, 2, L"//") == 0) return scheme + L":" + target;
    const size_t authorityStart = base.find(L"://") == std::wstring::npos ? 0 : base.find(L"://") + 3;
    const size_t pathStart = base.find_first_of(L"/?#", authorityStart);
    const std::wstring origin = base.substr(0, pathStart);
    if (!target.empty() && target[0] == L'/') return origin + target;
    std::wstring path = pathStart == std::wstring::npos ? L"/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of(L"?#"));
    if (path.empty() || path[0] != L'/') path = L"/" + path;
    return origin + path.substr(0, path.rfind(L'/') + 1) + target;
}

// Replays every redirect hop from the first URL to find where the failure happened. A hop leading
// outside http and https is reported as UnsupportedRedirect naming that target. Certificate
// problems come from the code first, then from the callback flags. What remains only sets hints,
// and only for https.
SendFailureReading ReadSendFailure(uint32_t code, const std::wstring& url, const std::vector<std::wstring>& hops,
                                   uint32_t secureFlags) {
    SendFailureReading reading;
    reading.where = url;
    for (const std::wstring& hop : hops) reading.where = ResolveLocation(reading.where, hop);
    const std::wstring scheme = UrlScheme(reading.where);
    if (!hops.empty() && scheme != L"http" && scheme != L"https") {
        reading.result = NetResult::UnsupportedRedirect;
        reading.detail = reading.where;
        return reading;
    }
    // ERROR_WINHTTP_REDIRECT_FAILED after as many redirects as WinHTTP follows: a loop.
    if (code == 12156 && hops.size() >= static_cast<size_t>(kMaxRedirects)) {
        reading.result = NetResult::TooManyRedirects;
        return reading;
    }
    reading.cert = CertProblemFromCode(code);
    // ERROR_WINHTTP_SECURE_FAILURE: Windows gives the reason only through the callback's flags.
    if (reading.cert == CertProblem::None && code == 12175) reading.cert = CertProblemFromFlags(secureFlags);
    if (reading.cert != CertProblem::None) {
        reading.result = NetResult::Certificate;
        return reading;
    }
    // Neither hint applies to plain http, so such a failure returns without either flag.
    if (scheme != L"https") return reading;
    // A redirect failure before any hop was recorded points at the redirect response itself, not
    // at a certificate.
    if (code == 12156 && hops.empty()) {
        reading.lookAtRedirect = true;
    } else if (code == 12157 || code == 12175 || code == 12156) {
        reading.lookAtCertificate = true;
    }
    return reading;
}

// Only the media type before any parameters counts, compared without case. "Application/JSON;
// charset=utf-8" is readable, HTML is not.
bool ErrorBodyReadable(const std::wstring& contentType) {
    const std::wstring type = ToLowerAscii(TrimText(contentType.substr(0, contentType.find(L';'))));
    return type == L"text/plain" || type == L"application/json";
}

// Decodes at most kErrorBodyLimit bytes and returns the first non-blank line, cut to 200
// characters plus an ellipsis. Returns empty for unreadable types or an all-blank body.
std::wstring ErrorBodyLine(const std::string& body, const std::wstring& contentType) {
    if (!ErrorBodyReadable(contentType)) return std::wstring();
    const std::wstring text = Utf8ToWide(body.substr(0, kErrorBodyLimit));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = TrimText(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (line.size() > 200) line = line.substr(0, 200) + L"…";
        // A server's bytes reach the console: no escape sequence or other control passes.
        for (wchar_t& c : line) {
            // C0 controls, DEL and C1 controls all become '?'. An ESC (0x1B), for example, cannot
            // start a terminal sequence.
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = L'?';
        }
        return line;
    }
    return std::wstring();
}

}  // namespace mw
