// The pure decisions of one request: proxy authentication, TLS protocols, failure reading, redirects, error lines.
#include "net/request_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace mw {
namespace {

// Rows give the offered scheme bits, whether a user name is configured, and how many times the
// proxy was already answered. With a user name, Negotiate is taken over NTLM, and NTLM over Basic;
// Digest is taken over Basic. Without a user name, only NTLM or Negotiate can answer, so Digest or
// Basic alone gives Needed. An unknown bit such as 0x4 is never chosen. A second demand after one
// answer is Refused with a user name, and IdentityRefused without one.
TEST(ProxyAuth, SchemeOrderCredentialsAndRefusal) {
    struct Case {
        uint32_t offered;
        bool haveUser;
        int answered;
        ProxyAuthStep step;
        uint32_t scheme;
    } cases[] = {
        {kAuthBasic, true, 0, ProxyAuthStep::Answer, kAuthBasic},
        {kAuthBasic, false, 0, ProxyAuthStep::Needed, 0},
        {kAuthBasic | kAuthNtlm | kAuthNegotiate, true, 0, ProxyAuthStep::Answer, kAuthNegotiate},
        {kAuthBasic | kAuthNtlm, true, 0, ProxyAuthStep::Answer, kAuthNtlm},
        {kAuthBasic | kAuthDigest, true, 0, ProxyAuthStep::Answer, kAuthDigest},
        // Without a user name only the schemes that carry the program's own identity.
        {kAuthNtlm | kAuthBasic, false, 0, ProxyAuthStep::Answer, kAuthNtlm},
        {kAuthDigest, false, 0, ProxyAuthStep::Needed, 0},
        {0, true, 0, ProxyAuthStep::Needed, 0},
        {0x4, true, 0, ProxyAuthStep::Needed, 0},  // Passport
        // Asked again after an answer: turned down.
        {kAuthBasic, true, 1, ProxyAuthStep::Refused, 0},
        {kAuthNegotiate, false, 1, ProxyAuthStep::IdentityRefused, 0},
    };
    // The streamed triple identifies the row, because several rows share their expected step.
    for (const Case& c : cases) {
        const ProxyAuthDecision d = DecideProxyAuth(c.offered, c.haveUser, c.answered);
        EXPECT_EQ(d.step, c.step) << c.offered << " " << c.haveUser << " " << c.answered;
        EXPECT_EQ(d.scheme, c.scheme) << c.offered << " " << c.haveUser << " " << c.answered;
    }
    // Each step that stops the request maps to its own NetResult, which then gets its own wording
    // in the outcome texts.
    EXPECT_EQ(ProxyAuthResult(ProxyAuthStep::Needed), NetResult::ProxyAuthNeeded);
    EXPECT_EQ(ProxyAuthResult(ProxyAuthStep::Refused), NetResult::ProxyAuthRefused);
    EXPECT_EQ(ProxyAuthResult(ProxyAuthStep::IdentityRefused), NetResult::ProxyIdentityRefused);
}

// Windows 7 without KB3140245 refuses the TLS 1.1/1.2 flags with ERROR_INVALID_PARAMETER (Wine
// accepts every flag, so the refusal is injected): TLS 1.0 alone, and the notice once per process.
TEST(SecureProtocols, FallBackToTls10AndSayItOnce) {
    // refusals[n] is the code the n-th attempt to set protocols returns, and asked records the
    // flags of each attempt in order.
    struct Case {
        std::vector<uint32_t> refusals;  // the code of each call in turn; 0 accepts
        SecureProtocols result;
        std::vector<uint32_t> asked;
    } cases[] = {
        {{0}, SecureProtocols::Tls10To12, {kTls10 | kTls11 | kTls12}},
        {{87, 0}, SecureProtocols::Tls10Only, {kTls10 | kTls11 | kTls12, kTls10}},
        {{87, 87}, SecureProtocols::Default, {kTls10 | kTls11 | kTls12, kTls10}},
        {{12018}, SecureProtocols::Default, {kTls10 | kTls11 | kTls12}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> asked;
        // The callback receives the flags, reports the next code from the row and accepts only on
        // 0. Traces: {87, 0} refuses TLS 1.0–1.2 with 87, then accepts TLS 1.0 alone, giving
        // Tls10Only. {87, 87} tries twice and falls to Default. {12018} is refused with a code
        // other than 87, so no second attempt is made and the result is Default.
        const SecureProtocols result = ApplySecureProtocols([&](uint32_t flags, uint32_t* code) {
            const uint32_t refusal = c.refusals[asked.size()];
            asked.push_back(flags);
            *code = refusal;
            return refusal == 0;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(asked, c.asked);
    }
    // The notice state lives for the whole process, so these calls are order-dependent. It starts
    // empty, and Tls10To12 adds nothing. Two Tls10Only notes yield one notice naming KB3140245,
    // which taking clears. A later Tls10Only note yields nothing again.
    EXPECT_EQ(TakeSecureProtocolsNotice(), L"");
    NoteSecureProtocols(SecureProtocols::Tls10To12);
    EXPECT_EQ(TakeSecureProtocolsNotice(), L"");
    NoteSecureProtocols(SecureProtocols::Tls10Only);
    NoteSecureProtocols(SecureProtocols::Tls10Only);
    const std::wstring notice = TakeSecureProtocolsNotice();
    // Streams the notice length, so a failure shows something about what was taken.
    EXPECT_NE(notice.find(L"KB3140245"), std::wstring::npos) << notice.size();
    NoteSecureProtocols(SecureProtocols::Tls10Only);
    EXPECT_EQ(TakeSecureProtocolsNotice(), L"");
}

// How a failed send reads: Windows names a certificate problem only through the secure-failure
// flags of 12175 (injected here), other systems by the code; what needs a second look says so.
TEST(ReadSendFailure, CodesFlagsAndRedirects) {
    // Each row reads a failed send from its code, the URL, the redirect hops seen and the
    // secure-failure flags.
    const std::wstring https = L"https://release.example/cf.exe";
    const std::wstring http = L"http://mirror.example/cf.exe";
    const std::vector<std::wstring> none;
    const std::vector<std::wstring> loop(10, L"/cf.exe");
    // hops lists the Location targets seen before the failure. The expected fields are the result,
    // the certificate problem, whether the certificate or the redirect deserves a second look, and
    // where, the URL the failure is reported against.
    struct Case {
        uint32_t code;
        std::wstring url;
        std::vector<std::wstring> hops;
        uint32_t flags;
        NetResult result;
        CertProblem cert;
        bool lookCert;
        bool lookRedirect;
        std::wstring where;
    } cases[] = {
        {12175, https, none, kSecureFlagInvalidCa, NetResult::Certificate, CertProblem::Untrusted, false, false, https},
        {12175, https, none, kSecureFlagInvalidCa | kSecureFlagDateInvalid, NetResult::Certificate, CertProblem::Date,
         false, false, https},
        {12175, https, none, kSecureFlagCnInvalid, NetResult::Certificate, CertProblem::Name, false, false, https},
        {12175, https, none, kSecureFlagRevoked, NetResult::Certificate, CertProblem::Revoked, false, false, https},
        {12175, https, none, kSecureFlagWrongUsage, NetResult::Certificate, CertProblem::WrongUsage, false, false,
         https},
        {12175, https, none, kSecureFlagRevocationFailed, NetResult::Certificate, CertProblem::RevocationUnknown, false,
         false, https},
        {12175, https, none, kSecureFlagInvalidCert, NetResult::Certificate, CertProblem::Invalid, false, false, https},
        // The channel itself: the protocols or cipher suites did not meet.
        {12175, https, none, kSecureFlagChannelError, NetResult::RequestFailed, CertProblem::None, true, false, https},
        {12157, https, none, 0, NetResult::RequestFailed, CertProblem::None, true, false, https},
        {12045, https, none, 0, NetResult::Certificate, CertProblem::Untrusted, false, false, https},
        {12037, https, none, 0, NetResult::Certificate, CertProblem::Date, false, false, https},
        {12038, https, none, 0, NetResult::Certificate, CertProblem::Name, false, false, https},
        {12170, https, none, 0, NetResult::Certificate, CertProblem::Revoked, false, false, https},
        {12179, https, none, 0, NetResult::Certificate, CertProblem::WrongUsage, false, false, https},
        // A redirect loop, a redirect to ftp (Wine fails it with 12152), a TLS failure after a redirect.
        {12156, http, loop, 0, NetResult::TooManyRedirects, CertProblem::None, false, false, http},
        {12152, http, {L"ftp://files.example/cf.exe"}, 0, NetResult::UnsupportedRedirect, CertProblem::None, false,
         false, L"ftp://files.example/cf.exe"},
        {12156, http, {L"https://cdn.example/x?sig=1"}, 0, NetResult::RequestFailed, CertProblem::None, true, false,
         L"https://cdn.example/x?sig=1"},
        // 12156 from an https URL without any redirect seen: Wine's way to refuse https to http.
        {12156, https, none, 0, NetResult::RequestFailed, CertProblem::None, false, true, https},
        // Nothing to look into on plain http.
        {12157, http, none, 0, NetResult::RequestFailed, CertProblem::None, false, false, http},
        {12029, https, none, 0, NetResult::RequestFailed, CertProblem::None, false, false, https},
    };
    // Traces from the table: for 12175, Date wins when both InvalidCa and DateInvalid are set. A
    // channel error or 12157 on https is RequestFailed with a look at the certificate, but nothing
    // on plain http. A loop of 10 hops reports the original URL. The ftp hop and the https hop are
    // reported as where themselves. A 12156 on https without hops asks to look at the redirect.
    for (const Case& c : cases) {
        const SendFailureReading r = ReadSendFailure(c.code, c.url, c.hops, c.flags);
        EXPECT_EQ(r.result, c.result) << c.code << " " << c.flags;
        EXPECT_EQ(r.cert, c.cert) << c.code << " " << c.flags;
        EXPECT_EQ(r.lookAtCertificate, c.lookCert) << c.code << " " << c.flags;
        EXPECT_EQ(r.lookAtRedirect, c.lookRedirect) << c.code << " " << c.flags;
        EXPECT_EQ(r.where, c.where) << c.code << " " << c.flags;
    }
}

// An absolute location replaces the base. A scheme-relative one (//host) takes the base's scheme.
// A rooted one (/path) keeps the scheme, host and port. A relative one replaces the last path
// segment and drops the query, and a base without a path gets "/" first. Surrounding spaces are
// trimmed before resolving.
TEST(ResolveLocation, AbsoluteRootedAndRelative) {
    struct Case {
        const wchar_t* base;
        const wchar_t* location;
        const wchar_t* resolved;
    } cases[] = {
        {L"https://a.example/x/y?q=1", L"http://b.example/z", L"http://b.example/z"},
        {L"https://a.example/x/y?q=1", L"//cdn.example/z?sig=2", L"https://cdn.example/z?sig=2"},
        {L"https://a.example:8443/x/y?q=1", L"/file/20", L"https://a.example:8443/file/20"},
        {L"https://a.example/x/y?q=1", L"z", L"https://a.example/x/z"},
        {L"http://a.example", L"z", L"http://a.example/z"},
        {L"http://a.example/x", L" ftp://f/x ", L"ftp://f/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveLocation(c.base, c.location), c.resolved) << c.location;
    // UrlScheme lower-cases the scheme, and gives empty when a slash comes before the colon, as in
    // a relative path.
    EXPECT_EQ(UrlScheme(L"HTTPS://x"), L"https");
    EXPECT_EQ(UrlScheme(L"/relative:x"), L"");
}

// Only text/plain and JSON bodies give a line, with the type matched regardless of case; HTML or
// binary give empty. Leading blank lines are skipped and only the first text line is kept. Control
// characters (ESC, DEL) become '?'. A 300-character line is cut to 200 characters plus "…".
TEST(ErrorBodyLine, FirstLineOfShortTextOrJson) {
    struct Case {
        std::string body;
        const wchar_t* type;
        std::wstring line;
    } cases[] = {
        {"{\"message\":\"API rate limit exceeded\"}\n", L"application/json; charset=utf-8",
         L"{\"message\":\"API rate limit exceeded\"}"},
        {"\r\n  \nForbidden by policy\r\nsecond line", L"text/plain", L"Forbidden by policy"},
        {"<html><body>403</body></html>", L"text/html", L""},
        {"binary", L"application/octet-stream", L""},
        {"", L"text/plain", L""},
        {"a\x1b[2Jb\x7f" "c", L"TEXT/PLAIN", L"a?[2Jb?c"},
        {std::string(300, 'x'), L"text/plain", std::wstring(200, L'x') + L"…"},
    };
    // Streams the first 20 bytes of the body, to tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(ErrorBodyLine(c.body, c.type), c.line) << c.body.substr(0, 20);
}

}  // namespace
}  // namespace mw
