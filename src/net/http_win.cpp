// One synchronous WinHTTP GET: open with proxy and time-outs, send with an optional range, read the body.
#include "net/http.h"

#include <vector>

#include "base/text.h"
#include "net/request_rules.h"

namespace mw {

// These asserts tie the plain constants the other net files use to winhttp.h's values; a mismatch
// stops the build.
static_assert(OpenRequestFlags(true) == (WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH), "https request flags");
static_assert(OpenRequestFlags(false) == WINHTTP_FLAG_REFRESH, "http request flags");
static_assert(kAuthBasic == WINHTTP_AUTH_SCHEME_BASIC && kAuthNtlm == WINHTTP_AUTH_SCHEME_NTLM &&
                  kAuthDigest == WINHTTP_AUTH_SCHEME_DIGEST && kAuthNegotiate == WINHTTP_AUTH_SCHEME_NEGOTIATE,
              "auth schemes");
static_assert(kTls10 == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 && kTls11 == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 &&
                  kTls12 == WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2,
              "secure protocols");
static_assert(kSecureFlagInvalidCa == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA &&
                  kSecureFlagDateInvalid == WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID &&
                  kSecureFlagCnInvalid == WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID &&
                  kSecureFlagRevoked == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED &&
                  kSecureFlagWrongUsage == WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE &&
                  kSecureFlagRevocationFailed == WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED &&
                  kSecureFlagInvalidCert == WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT &&
                  kSecureFlagChannelError == WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
              "secure failure flags");
static_assert(kIgnoreUnknownCa == SECURITY_FLAG_IGNORE_UNKNOWN_CA &&
                  kIgnoreWrongUsage == SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE &&
                  kIgnoreCnInvalid == SECURITY_FLAG_IGNORE_CERT_CN_INVALID &&
                  kIgnoreDateInvalid == SECURITY_FLAG_IGNORE_CERT_DATE_INVALID,
              "certificate checks");

namespace {

// The context is the RequestEvents address that Open stores as WINHTTP_OPTION_CONTEXT_VALUE. A
// zero context means none was set, and the event is dropped.
void CALLBACK RequestCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    if (context != 0) RecordRequestEvent(*reinterpret_cast<RequestEvents*>(context), status, info, length);
}

// Wine passes on the socket's WSAETIMEDOUT where Windows says ERROR_WINHTTP_TIMEOUT.
bool IsTimeoutCode(uint32_t code) { return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT; }

// On failure it returns false and leaves GetLastError for the caller, as the secure-protocols
// setter in Open reads it.
bool SetDword(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

// Rounds up: 1 ms gives 1, 60000 gives 60, 60001 gives 61.
int WholeSeconds(uint32_t ms) { return static_cast<int>((ms + 999u) / 1000u); }

// The local time a date problem is judged against, to the minute.
std::wstring LocalClockText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatText(L"%04u-%02u-%02u %02u:%02u", unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay),
                      unsigned(now.wHour), unsigned(now.wMinute));
}

// One more request to `url` for a second look at a failure, with `ignore` certificate checks
// skipped and redirects followed or not: its outcome, the status and the Location that came back.
// Its body is never read.
NetOutcome LookAgain(const std::wstring& url, const HttpOpenOptions& base, uint32_t ignore, bool follow,
                     uint32_t* status = nullptr, std::wstring* location = nullptr) {
    // It works on a copy. With explainFailures off, a failure of this look is never diagnosed
    // again, so lookups do not nest. Without a watch it is not registered with the failed
    // transfer's watchdog; it is bounded only by the copied limits and deadline.
    HttpOpenOptions options = base;
    options.ignoreCertChecks = ignore;
    options.followRedirects = follow;
    options.explainFailures = false;
    options.watch = nullptr;
    HttpRequest request;
    NetOutcome outcome = request.Open(url, options);
    // With no range, only the fixed headers are sent, and any status the server returns counts as
    // Done.
    if (outcome.ok()) outcome = request.Send(0, 0, false);
    if (!outcome.ok()) return outcome;
    if (status) *status = request.StatusCode();
    // QueryHeaderText writes only on success, so an absent Location leaves the caller's string as
    // it was.
    if (location) request.QueryHeaderText(WINHTTP_QUERY_LOCATION, nullptr, location);
    return outcome;
}

// What a failed TLS handshake with `url` was about: with every certificate check skipped it goes
// through when the certificate is the cause (Wine 8 reports every such failure as 12157 and calls
// no secure-failure callback); then each check alone tells which. None for a failure of the
// secure channel itself.
CertProblem DiagnoseCertificate(const std::wstring& url, const HttpOpenOptions& options) {
    // If the request still fails with every check skipped, the certificate is not the cause.
    // Otherwise each pass turns one check back on by clearing its ignore bit, and the first pass
    // that fails names the problem. If no check fails alone, the result is Invalid. Each pass is a
    // whole new request, so this makes up to one more request than kCertChecks has entries.
    if (!LookAgain(url, options, kIgnoreAllCertChecks, false).ok()) return CertProblem::None;
    for (const CertCheck& check : kCertChecks) {
        if (!LookAgain(url, options, kIgnoreAllCertChecks & ~check.ignoreFlag, false).ok()) return check.problem;
    }
    return CertProblem::Invalid;
}

// Whether a proxy that failed the tunnel to an https URL wants credentials: the same host asked for
// over plain http through it. Wine 8 sends CONNECT without credentials and, when the proxy answers
// 407, reports a failed handshake (12157); Windows hands the 407 back, which Send answers.
NetResult ProxyTunnelRefusal(const std::wstring& url, const HttpOpenOptions& options) {
    const CrackedUrl cracked = CrackUrl(url);
    const NetOutcome outcome =
        LookAgain(FormatText(L"http://%s:%u/", cracked.host.c_str(), unsigned(cracked.port)), options, 0, false);
    // Only the three proxy-auth results count. Any other outcome, success or another failure,
    // gives Done, meaning no refusal was found.
    switch (outcome.result) {
        case NetResult::ProxyAuthNeeded:
        case NetResult::ProxyAuthRefused:
        case NetResult::ProxyIdentityRefused: return outcome.result;
        default: break;
    }
    return NetResult::Done;
}

// The detail carries what the user should check: the host for a name mismatch, or the local clock
// for a date problem. Other problems carry no detail.
NetOutcome CertificateFailure(uint32_t code, CertProblem problem, const std::wstring& url) {
    NetOutcome outcome = CallFailure(NetResult::Certificate, L"WinHttpSendRequest", code);
    outcome.cert = problem;
    if (problem == CertProblem::Name) outcome.detail = CrackUrl(url).host;
    if (problem == CertProblem::Date) outcome.detail = LocalClockText();
    return outcome;
}

}  // namespace

// wcsnlen bounded by length drops a counted terminating NUL: a length of 20 that includes it gives
// 19 characters. Secure-failure flags are OR-ed, so flags from more than one callback in a send
// are all kept.
void RecordRequestEvent(RequestEvents& events, uint32_t status, const void* info, uint32_t length) {
    if (info == nullptr) return;
    if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
        // The length counts characters and, depending on the system, the terminating NUL.
        const wchar_t* target = static_cast<const wchar_t*>(info);
        events.hops.push_back(std::wstring(target, wcsnlen(target, length)));
    } else if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && length >= sizeof(DWORD)) {
        events.secureFlags |= *static_cast<const DWORD*>(info);
    }
}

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
    // An empty URL gets ERROR_WINHTTP_INVALID_URL without calling WinHTTP.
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
    // A URL that cracks but names no host is still not valid, because WinHttpConnect needs a host.
    result.valid = !result.host.empty();
    if (!result.valid) result.error = ERROR_WINHTTP_INVALID_URL;
    return result;
}

// handles_ is shared so RequestWatch can hold it weakly and close it from another thread without
// owning the request.
HttpRequest::HttpRequest() : handles_(std::make_shared<RequestHandles>()), events_(new RequestEvents) {}

// Null once the watchdog has taken the handles. The handle returned can still be closed after the
// lock is released; the WinHTTP call that follows then fails, and SendFailure or ReadFailure sees
// taken and reports DeadlinePassed.
HINTERNET HttpRequest::RequestHandle() {
    std::lock_guard<std::mutex> guard(handles_->lock);
    return handles_->taken ? nullptr : handles_->request.get();
}

NetOutcome HttpRequest::Open(const std::wstring& url, const HttpOpenOptions& options) {
    // These are kept for Send, whose limits and redirect checks read them, and for the failure
    // paths' second looks.
    url_ = url;
    options_ = options;
    CrackedUrl cracked = CrackUrl(url);
    if (!cracked.valid) return CallFailure(NetResult::BadUrl, L"WinHttpCrackUrl", cracked.error, url);
    // Registration comes before any handle exists. If the watchdog has already fired, Add marks
    // taken, and the check below returns DeadlinePassed without opening anything.
    if (options.watch) options.watch->Add(handles_);
    // The lock is held while the handles are built, so CloseAll cannot take a half-built set; it
    // waits, then closes whatever exists.
    std::lock_guard<std::mutex> guard(handles_->lock);
    if (handles_->taken) return SecondsFailure(NetResult::DeadlinePassed, options.deadlineSeconds);
    RequestHandles& h = *handles_;
    if (options.proxyMode == ProxyMode::Named) {
        h.session.reset(WinHttpOpen(kHttpUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, options.proxyName.c_str(),
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    } else {
        const DWORD access =
            options.proxyMode == ProxyMode::None ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
        h.session.reset(WinHttpOpen(kHttpUserAgent, access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!h.session) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpOpen", err);
    }
    HINTERNET session = h.session.get();
    // The setter reports success, or the failing code through *code. Whatever it returns, Open
    // goes on to connect.
    NoteSecureProtocols(ApplySecureProtocols([session](uint32_t flags, uint32_t* code) {
        if (SetDword(session, WINHTTP_OPTION_SECURE_PROTOCOLS, flags)) return true;
        *code = GetLastError();
        return false;
    }));
    // WinHttpConnect only creates a handle; resolving and connecting happen during Send.
    h.connection.reset(WinHttpConnect(session, cracked.host.c_str(), cracked.port, 0));
    if (!h.connection) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpConnect", err);
    }
    // The path includes the query. Null accept types leave the Accept header to Send's header
    // text. WINHTTP_FLAG_REFRESH asks for a fresh copy rather than a cached one.
    h.request.reset(WinHttpOpenRequest(h.connection.get(), L"GET", cracked.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, OpenRequestFlags(cracked.secure)));
    if (!h.request) {
        DWORD err = GetLastError();
        return CallFailure(NetResult::CallFailed, L"WinHttpOpenRequest", err);
    }
    HINTERNET request = h.request.get();
    // WinHTTP's default redirect policy stands: it follows every redirect except one from https
    // to http, which it hands back as the response (Windows) or fails with 12156 (Wine).
    if (!options.followRedirects) {
        SetDword(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    }
    if (options.ignoreCertChecks != 0) SetDword(request, WINHTTP_OPTION_SECURITY_FLAGS, options.ignoreCertChecks);
    // The context is set before the callback is installed, so every callback finds it.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(events_.get());
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    // Only the two events that RecordRequestEvent records are subscribed.
    const DWORD notifications = WINHTTP_CALLBACK_FLAG_REDIRECT | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
    WinHttpSetStatusCallback(request, RequestCallback, notifications, 0);
    return NetOutcome();
}

NetOutcome HttpRequest::Send(uint64_t rangeFirst, uint64_t rangeLast, bool withRange,
                             const std::wstring& extraHeaders) {
    const std::wstring headers = RequestHeaderText(rangeFirst, rangeLast, withRange) + extraHeaders;
    const uint64_t start = GetTickCount64();
    // This cut is used only for headerMs at the start; each pass recomputes its own limits.
    HttpOpenOptions limits = CutToDeadline(options_, start);
    // Every wait up to the headers shares one limit, counted from now.
    const uint64_t headerDeadline = start + limits.headerMs;
    // proxyAnswers counts the 407 rounds answered so far, which DecideProxyAuth uses to stop. A
    // client-certificate demand is answered at most once.
    int proxyAnswers = 0;
    bool clientCertAnswered = false;
    // Each pass is one send. Only answering a 407 or a client-certificate demand starts another
    // pass, on the same handle and under the same header deadline; every other path returns.
    for (;;) {
        // The handle is fetched again on each pass, because the watchdog may have taken it during
        // the previous one.
        HINTERNET request = RequestHandle();
        if (!request) return SecondsFailure(NetResult::DeadlinePassed, options_.deadlineSeconds);
        const uint64_t now = GetTickCount64();
        // Example: headerMs 60000, and a first 407 round took 20000 ms, so left is 40000. Resolve,
        // connect and send limits above that are cut to it, while receiveMs, cut only by the
        // overall deadline, stays for the body reads.
        const uint32_t left = headerDeadline > now ? static_cast<uint32_t>(headerDeadline - now) : 1u;
        limits = CutToDeadline(options_, now);
        auto cap = [left](uint32_t ms) { return static_cast<int>(ms < left ? ms : left); };
        // The receive time-out also bounds each read of the body: WinHTTP (and Wine's) takes it from
        // here, not from a later change.
        WinHttpSetTimeouts(request, cap(limits.resolveMs), cap(limits.connectMs), cap(limits.sendMs),
                           static_cast<int>(limits.receiveMs));
        // This bounds the wait for the response headers after the request is sent, apart from the
        // receive time-out set above.
        SetDword(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, left);
        // Cleared on each pass, so hops and secure flags from an earlier round do not count
        // against this one.
        events_->hops.clear();
        events_->secureFlags = 0;
        // A length of -1 lets WinHTTP measure the NUL-terminated header text; no body is sent.
        if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            DWORD err = GetLastError();
            if (err == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED && !clientCertAnswered) {
                // A server that asks for a client certificate gets none and is asked again.
                clientCertAnswered = true;
                // WINHTTP_NO_CLIENT_CERT_CONTEXT lets WinHTTP go on without a certificate. A
                // second demand falls through to SendFailure.
                WinHttpSetOption(request, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
                continue;
            }
            return SendFailure(L"WinHttpSendRequest", err);
        }
        // Errors while waiting for the response, including those from redirects WinHTTP follows,
        // go through the same diagnosis as send errors.
        if (!WinHttpReceiveResponse(request, nullptr)) {
            DWORD err = GetLastError();
            return SendFailure(L"WinHttpReceiveResponse", err);
        }
        const uint32_t status = StatusCode();
        // Schemes come from the proxy's challenge; a failed query counts as none offered. Any
        // decision other than Answer ends the send with its proxy-auth result.
        if (status == HTTP_STATUS_PROXY_AUTH_REQ) {
            DWORD supported = 0, first = 0, target = 0;
            if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target)) supported = 0;
            const ProxyAuthDecision decision = DecideProxyAuth(supported, !options_.proxyUser.empty(), proxyAnswers);
            if (decision.step != ProxyAuthStep::Answer) return NetFailure(ProxyAuthResult(decision.step));
            const bool named = !options_.proxyUser.empty();
            if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, decision.scheme,
                                       named ? options_.proxyUser.c_str() : nullptr,
                                       named ? options_.proxyPassword.c_str() : nullptr, nullptr)) {
                // Setting the credentials failed, so the result is what DecideProxyAuth gives for
                // no offered schemes after one answer.
                return NetFailure(ProxyAuthResult(DecideProxyAuth(0, named, 1).step));
            }
            ++proxyAnswers;
            continue;
        }
        // A redirect from https to http is never followed: WinHTTP hands it back (its default
        // policy), and one it followed all the same is refused here (Wine 8 has no
        // WINHTTP_OPTION_URL to compare, so the callback's targets are walked instead).
        // Wine 8 also "follows" a redirect to ftp:// by asking the same server for a garbled path.
        std::wstring current = url_;
        for (const std::wstring& hop : events_->hops) {
            const std::wstring next = ResolveLocation(current, hop);
            const std::wstring scheme = UrlScheme(next);
            // This is checked before the downgrade, so an ftp target reports UnsupportedRedirect
            // with the redirect-failed code.
            if (scheme != L"http" && scheme != L"https") {
                return DetailFailure(NetResult::UnsupportedRedirect, next, ERROR_WINHTTP_REDIRECT_FAILED);
            }
            if (UrlScheme(current) == L"https" && scheme == L"http") {
                return DetailFailure(NetResult::RedirectRefused, next);
            }
            current = next;
        }
        // Where Windows tells the final URL, it is compared as well.
        wchar_t final[4096] = {};
        // The size leaves room for a terminating NUL. A final URL too long for the buffer makes
        // the query fail, and this check is skipped.
        DWORD finalBytes = sizeof(final) - sizeof(wchar_t);
        if (WinHttpQueryOption(request, WINHTTP_OPTION_URL, final, &finalBytes) &&
            UrlScheme(url_) == L"https" && UrlScheme(final) == L"http") {
            return DetailFailure(NetResult::RedirectRefused, final);
        }
        std::wstring location;
        // A 3xx still in hand with following on is one WinHTTP did not follow; a downgrade is
        // caught by resolving Location against the last hop. With following off, as in the second
        // looks, any 3xx is Done and the caller reads Location itself.
        if (status >= 300 && status < 400 && options_.followRedirects &&
            QueryHeaderText(WINHTTP_QUERY_LOCATION, nullptr, &location)) {
            const std::wstring next = ResolveLocation(current, location);
            if (UrlScheme(current) == L"https" && UrlScheme(next) == L"http") {
                return DetailFailure(NetResult::RedirectRefused, next);
            }
        }
        // Done for every other status, 4xx and 5xx included; the caller checks StatusCode.
        return NetOutcome();
    }
}

NetOutcome HttpRequest::SendFailure(const wchar_t* call, uint32_t code) {
    // The time is read first, so the lateness check reflects the moment of failure.
    const uint64_t now = GetTickCount64();
    {
        std::lock_guard<std::mutex> guard(handles_->lock);
        // Taken means the watchdog closed the handles during the call, so whatever code WinHTTP
        // gave, the deadline is the cause.
        if (handles_->taken) return SecondsFailure(NetResult::DeadlinePassed, options_.deadlineSeconds);
    }
    if (IsTimeoutCode(code)) {
        // A time-out within 50 ms of the deadline is counted as the deadline passing, because the
        // limits were cut to it. Otherwise it is NoResponse with the header limit in whole
        // seconds: headerMs 60000 reports 60.
        const bool late = options_.deadline != 0 && now + 50 >= options_.deadline;
        NetOutcome outcome = late ? SecondsFailure(NetResult::DeadlinePassed, options_.deadlineSeconds)
                                  : SecondsFailure(NetResult::NoResponse, WholeSeconds(options_.headerMs));
        outcome.call = call;
        outcome.code = code;
        return outcome;
    }
    NetOutcome plain = CallFailure(NetResult::RequestFailed, call, code);
    // A second look runs with this off, so its own failures come back plain.
    if (!options_.explainFailures) return plain;
    // The code is read together with the hops and secure flags recorded during this send. A
    // definite result returns at once; the look flags ask for the extra requests below.
    const SendFailureReading reading = ReadSendFailure(code, url_, events_->hops, events_->secureFlags);
    if (reading.result == NetResult::Certificate) return CertificateFailure(code, reading.cert, reading.where);
    if (reading.result != NetResult::RequestFailed) return DetailFailure(reading.result, reading.detail, code);
    // The original URL is asked again without following. A 3xx whose Location resolves to http
    // shows that the failure was a refused downgrade.
    if (reading.lookAtRedirect) {
        uint32_t status = 0;
        std::wstring location;
        if (LookAgain(url_, options_, 0, false, &status, &location).ok() && status >= 300 && status < 400) {
            const std::wstring target = ResolveLocation(url_, location);
            if (UrlScheme(target) == L"http") return DetailFailure(NetResult::RedirectRefused, target);
        }
    }
    // reading.where is the URL that failed, which may be a redirect target. The certificate is
    // tried first; the proxy tunnel is probed only when no certificate problem is found and a
    // named proxy is in use.
    if (reading.lookAtCertificate) {
        const CertProblem problem = DiagnoseCertificate(reading.where, options_);
        if (problem != CertProblem::None) return CertificateFailure(code, problem, reading.where);
        if (options_.proxyMode == ProxyMode::Named) {
            const NetResult refusal = ProxyTunnelRefusal(reading.where, options_);
            if (refusal != NetResult::Done) return NetFailure(refusal);
        }
    }
    return plain;
}

// On failure, or once the handles are taken, value stays 0.
uint32_t HttpRequest::StatusCode() {
    DWORD value = 0;
    DWORD length = sizeof(value);
    HINTERNET request = RequestHandle();
    if (request) {
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &value, &length, WINHTTP_NO_HEADER_INDEX);
    }
    return value;
}

bool HttpRequest::QueryHeaderText(uint32_t infoLevel, const wchar_t* name, std::wstring* value) {
    HINTERNET request = RequestHandle();
    if (!request) return false;
    wchar_t buffer[512] = {};
    // The length is in bytes going in and coming out: 1024 bytes hold 511 characters and a NUL,
    // and a longer header makes the query fail.
    DWORD length = sizeof(buffer);
    if (!WinHttpQueryHeaders(request, infoLevel, name ? name : WINHTTP_HEADER_NAME_BY_INDEX, buffer, &length,
                             WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    size_t count = length / sizeof(wchar_t);
    if (count > 512) count = 512;
    std::wstring text(buffer, count);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (value) *value = text;
    return true;
}

NetOutcome HttpRequest::StatusFailure(uint32_t status) {
    NetOutcome outcome = mw::StatusFailure(status);
    std::wstring type;
    std::wstring length;
    // The body is read only when Content-Type is present and ErrorBodyReadable accepts it, and
    // when any declared length is within kErrorBodyLimit. Without Content-Length, reading stops
    // near that limit in steps of up to 1024 bytes.
    if (!QueryHeaderText(WINHTTP_QUERY_CONTENT_TYPE, nullptr, &type)) return outcome;
    if (QueryHeaderText(WINHTTP_QUERY_CONTENT_LENGTH, nullptr, &length) && ParseDecimalU64(length) > kErrorBodyLimit) {
        return outcome;
    }
    if (!ErrorBodyReadable(type)) return outcome;
    std::string body;
    char buffer[1024];
    while (body.size() < kErrorBodyLimit) {
        uint32_t available = 0;
        // A failed query, a failed read, or zero available ends the loop with what was gathered so
        // far.
        if (!QueryAvailable(&available).ok() || available == 0) break;
        uint32_t got = 0;
        uint32_t ask = available < sizeof(buffer) ? available : static_cast<uint32_t>(sizeof(buffer));
        if (!Read(buffer, ask, &got).ok() || got == 0) break;
        body.append(buffer, got);
    }
    outcome.detail = ErrorBodyLine(body, type);
    return outcome;
}

NetOutcome HttpRequest::ReadFailure(const wchar_t* call, uint32_t code) {
    {
        std::lock_guard<std::mutex> guard(handles_->lock);
        if (handles_->taken) return SecondsFailure(NetResult::DeadlinePassed, options_.deadlineSeconds);
    }
    // The deadline reasoning is the same as in SendFailure, but a time-out before the deadline
    // stays ReadFailed with its code rather than NoResponse.
    if (IsTimeoutCode(code) && options_.deadline != 0 && GetTickCount64() + 50 >= options_.deadline) {
        return SecondsFailure(NetResult::DeadlinePassed, options_.deadlineSeconds);
    }
    return CallFailure(NetResult::ReadFailed, call, code);
}

NetOutcome HttpRequest::QueryAvailable(uint32_t* count) {
    if (count) *count = 0;
    HINTERNET request = RequestHandle();
    // A null handle reports DeadlinePassed when the watchdog took it, and ReadFailed with
    // ERROR_INVALID_HANDLE when no request was ever opened.
    if (!request) return ReadFailure(L"WinHttpQueryDataAvailable", ERROR_INVALID_HANDLE);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
        DWORD err = GetLastError();
        return ReadFailure(L"WinHttpQueryDataAvailable", err);
    }
    // Zero available means the body has ended, which the loop in StatusFailure relies on.
    if (count) *count = available;
    return NetOutcome();
}

NetOutcome HttpRequest::Read(void* buffer, uint32_t maxBytes, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    HINTERNET request = RequestHandle();
    if (!request) return ReadFailure(L"WinHttpReadData", ERROR_INVALID_HANDLE);
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer, maxBytes, &got)) {
        DWORD err = GetLastError();
        return ReadFailure(L"WinHttpReadData", err);
    }
    // A successful read that returns 0 bytes marks the end of the body.
    if (bytesRead) *bytesRead = got;
    return NetOutcome();
}

void HttpRequest::Close() {
    // Handles are moved out under the lock and closed after it, so no close runs while holding the
    // lock that CloseAll also needs. taken is not set; a later CloseAll finds empty handles and
    // only sets the flag.
    RequestHandles taken;
    {
        std::lock_guard<std::mutex> guard(handles_->lock);
        if (handles_->taken) return;
        taken.request = std::move(handles_->request);
        taken.connection = std::move(handles_->connection);
        taken.session = std::move(handles_->session);
    }
    // The explicit resets keep the order child before parent.
    taken.request.reset();
    taken.connection.reset();
    taken.session.reset();
}

// After CloseAll has run, a new request is not kept but marked taken at once, which Open sees
// under its lock. The watch's lock is released before the handles' lock is taken, so the two are
// never held together.
void RequestWatch::Add(const std::shared_ptr<RequestHandles>& handles) {
    bool closed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed = closed_;
        if (!closed) requests_.push_back(handles);
    }
    if (closed) {
        std::lock_guard<std::mutex> guard(handles->lock);
        handles->taken = true;
    }
}

// closed_ is set and the list is swapped out under the watch lock. Then each request's handles are
// taken under that request's own lock and closed outside it. A request already destroyed fails
// weak.lock() and is skipped.
void RequestWatch::CloseAll() {
    std::vector<std::weak_ptr<RequestHandles>> requests;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        requests.swap(requests_);
    }
    for (const std::weak_ptr<RequestHandles>& weak : requests) {
        std::shared_ptr<RequestHandles> handles = weak.lock();
        if (!handles) continue;
        UniqueInternet request, connection, session;
        {
            std::lock_guard<std::mutex> guard(handles->lock);
            if (handles->taken) continue;
            handles->taken = true;
            request = std::move(handles->request);
            connection = std::move(handles->connection);
            session = std::move(handles->session);
        }
        // Windows ends a call blocked on these handles; Wine 8 does not, which is why the caller of
        // the transfer does not wait for it either (RunWithDeadline).
        request.reset();
        connection.reset();
        session.reset();
    }
}

}  // namespace mw
