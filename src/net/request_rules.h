// Pure decisions of one request: the answer to a proxy's 407, the TLS protocols a session asks
// for, what a certificate failure is about, where a redirect points, the line an error page shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/outcome.h"

namespace mw {

// WINHTTP_AUTH_SCHEME_* bits (checked against winhttp.h where they are used).
constexpr uint32_t kAuthBasic = 0x1;
constexpr uint32_t kAuthNtlm = 0x2;
constexpr uint32_t kAuthDigest = 0x8;
constexpr uint32_t kAuthNegotiate = 0x10;

enum class ProxyAuthStep {
    Answer,           // set `scheme` and send again
    Needed,           // nothing to answer with: ProxyAuthNeeded
    Refused,          // the configured credentials were turned down: ProxyAuthRefused
    IdentityRefused,  // the program's own identity was turned down: ProxyIdentityRefused
};
struct ProxyAuthDecision {
    ProxyAuthStep step = ProxyAuthStep::Needed;
    uint32_t scheme = 0;
};
// After a 407 that offers `supported` schemes, with `answered` answers already sent. Among those
// offered, Negotiate, NTLM, Digest and Basic in that order; Digest and Basic need a configured user
// name, Negotiate and NTLM go without one on the program's own identity (never lowered further:
// the autologon policy stays WinHTTP's, so no other server is given that identity).
ProxyAuthDecision DecideProxyAuth(uint32_t supported, bool haveUser, int answered);
NetResult ProxyAuthResult(ProxyAuthStep step);

// WINHTTP_FLAG_SECURE_PROTOCOL_* bits.
constexpr uint32_t kTls10 = 0x80;
constexpr uint32_t kTls11 = 0x200;
constexpr uint32_t kTls12 = 0x800;
enum class SecureProtocols {
    Tls10To12,  // the session speaks TLS 1.0, 1.1 and 1.2 without the registry fix
    Tls10Only,  // Windows 7 without KB3140245 refuses the newer flags
    Default,    // the option was refused for another reason: WinHTTP's own choice stays
};
// Asks for TLS 1.0-1.2 through `set` (flags; false with the Win32 code on failure); when that is
// refused with ERROR_INVALID_PARAMETER, for TLS 1.0 alone.
SecureProtocols ApplySecureProtocols(const std::function<bool(uint32_t flags, uint32_t* code)>& set);
// Remembers for the process that a session had to fall back to TLS 1.0.
void NoteSecureProtocols(SecureProtocols result);
// The one notice that KB3140245 is missing, the first time it is asked for after a fall-back; empty
// before and after.
std::wstring TakeSecureProtocolsNotice();

// WINHTTP_CALLBACK_STATUS_FLAG_* of a secure failure.
constexpr uint32_t kSecureFlagRevocationFailed = 0x1;
constexpr uint32_t kSecureFlagInvalidCert = 0x2;
constexpr uint32_t kSecureFlagRevoked = 0x4;
constexpr uint32_t kSecureFlagInvalidCa = 0x8;
constexpr uint32_t kSecureFlagCnInvalid = 0x10;
constexpr uint32_t kSecureFlagDateInvalid = 0x20;
constexpr uint32_t kSecureFlagWrongUsage = 0x40;
constexpr uint32_t kSecureFlagChannelError = 0x80000000u;
// The certificate problem the flags name (the clock first: a wrong date spoils every other check);
// None when they name none, as for a failure of the secure channel itself.
CertProblem CertProblemFromFlags(uint32_t flags);
// The certificate problem a WinHTTP error code names (12037, 12038, 12045, 12057, 12169, 12170,
// 12179); None for any other code.
CertProblem CertProblemFromCode(uint32_t code);

// SECURITY_FLAG_IGNORE_* bits: a handshake that ignores all but one check tells whether that check
// fails. The checks in the order a cause is named.
constexpr uint32_t kIgnoreUnknownCa = 0x100;
constexpr uint32_t kIgnoreWrongUsage = 0x200;
constexpr uint32_t kIgnoreCnInvalid = 0x1000;
constexpr uint32_t kIgnoreDateInvalid = 0x2000;
constexpr uint32_t kIgnoreAllCertChecks = kIgnoreUnknownCa | kIgnoreWrongUsage | kIgnoreCnInvalid | kIgnoreDateInvalid;
struct CertCheck {
    CertProblem problem;
    uint32_t ignoreFlag;
};
extern const CertCheck kCertChecks[4];

// The absolute URL a Location value names: an absolute URL as it is, "//host/x" with the base's
// scheme, "/x" on the base's scheme and authority, anything else beside the base's path.
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location);
// The scheme in lower case ("https"), empty when the URL has none.
std::wstring UrlScheme(const std::wstring& url);
// WinHTTP follows at most this many redirects of one request.
constexpr int kMaxRedirects = 10;

// True for the types of an error body worth a line: plain text and JSON.
bool ErrorBodyReadable(const std::wstring& contentType);
// What a failed send came to, from the WinHTTP code, the redirect targets WinHTTP's callback
// reported (as written) and its secure-failure flags.
struct SendFailureReading {
    NetResult result = NetResult::RequestFailed;
    CertProblem cert = CertProblem::None;  // Certificate
    std::wstring detail;                   // the redirect target (UnsupportedRedirect)
    std::wstring where;                    // the URL the request had got to
    // A second look is needed: the handshake with `where` is tried again without certificate checks
    // (Wine reports every certificate failure as 12157), or, for a 12156 without a redirect seen,
    // the URL is asked again without following (Wine fails a redirect from https to http so).
    bool lookAtCertificate = false;
    bool lookAtRedirect = false;
};
SendFailureReading ReadSendFailure(uint32_t code, const std::wstring& url, const std::vector<std::wstring>& hops,
                                   uint32_t secureFlags);

// The first non-blank line of a short plain-text or JSON error body (GitHub's rate limit answers
// 403 with JSON), trimmed to 200 characters, control characters shown as '?'; empty for HTML or any other type.
std::wstring ErrorBodyLine(const std::string& body, const std::wstring& contentType);
// Error bodies longer than this are not read for their first line.
constexpr uint32_t kErrorBodyLimit = 4096;

}  // namespace mw
