// The next steps after a failed request, one sentence each: the network check prints them, provisioning numbers them.
#include "net/advice.h"

#include "base/text.h"
#include "net/http_text.h"

namespace mw {

namespace {

// This text is given for handshake failures on protocols or cipher suites and for code 12156. It
// says to install the system update, run --tlsfix as administrator and reboot, and for Windows 7
// to install all updates or set mirrors=.
const wchar_t kTlsAdvice[] =
    L"TLS/安全通道失败：先安装系统更新 KB3140245，再以管理员身份运行 --tlsfix，然后重启系统；Windows 7 还缺少如今不少"
    L"服务器要求的加密套件：装齐 Windows 更新，或在 INI 里配 mirrors= 换一个地址";
// Appended as the last alternative to most certificate, redirect and unreliable-response advice,
// so the mirrors= key is always phrased the same way.
const wchar_t kMirrorAdvice[] = L"在 INI 里配 mirrors= 换一个地址";
// Tells the user to percent-encode special characters in credentials, for example @ as %40, and is
// given for all three proxy authentication results.
const wchar_t kSpellCredentials[] = L"用户名或密码里的特殊字符写成 %XX（例如 @ 写成 %40，: 写成 %3A）";

// Returns one sentence matched to the certificate problem. Date asks only to correct the clock;
// the other known problems pair a specific remedy with the mirror option.
std::vector<std::wstring> CertificateAdvice(CertProblem problem) {
    switch (problem) {
        case CertProblem::Date: return {L"先把本机的日期、时间和时区校准，再重试"};
        case CertProblem::Untrusted:
            return {L"证书不受信任：用 Windows Update 装上根证书更新；公司代理在检查 HTTPS 时，把它的根证书导入本机；或" +
                    std::wstring(kMirrorAdvice)};
        case CertProblem::Name:
            return {L"证书名称不符：检查地址里的主机名；公司代理在拦截 HTTPS 时请它放行这个地址；或" + std::wstring(kMirrorAdvice)};
        case CertProblem::RevocationUnknown:
            return {L"无法确认证书是否已被吊销：检查本机能否访问证书的吊销列表，或" + std::wstring(kMirrorAdvice)};
        // These problems have no specific remedy, so they fall through to the generic sentence
        // after the switch.
        case CertProblem::Revoked:
        case CertProblem::WrongUsage:
        case CertProblem::Invalid:
        case CertProblem::None: break;
    }
    return {L"服务器的证书有问题：" + std::wstring(kMirrorAdvice)};
}

}  // namespace

// Gives at most one sentence. It chooses first by result, and only for RequestFailed by the
// WinHTTP code. An empty vector means there is nothing to suggest.
std::vector<std::wstring> NetAdvice(const NetOutcome& outcome, bool viaProxy) {
    // When a proxy was used, the hint says to check proxy=; when none was used, it suggests
    // setting one.
    const std::wstring proxyAdvice = viaProxy ? L"检查 INI 里的 proxy= 是否可用" : L"可在 INI 里配 proxy= 走代理";
    // Said once for an outcome and for WinHTTP's code of the same event.
    const std::wstring timedOut = L"等待响应超时：网络慢或被拦截；" + proxyAdvice;
    const std::wstring cut = L"连接被中断：网络不稳定或被拦截；" + proxyAdvice;
    // Appended to the stall, slow and cut-connection advice to tell the user that a rerun
    // continues from the bytes already downloaded.
    const wchar_t* const resumes = L"；再运行一次会接着已下载的部分继续";
    switch (outcome.result) {
        case NetResult::Done:
        case NetResult::Cancelled:
        case NetResult::CallFailed:
        // A success, a user stop, a failed API call and a malformed URL get no network advice.
        case NetResult::BadUrl: return {};
        case NetResult::HttpStatus:
            return {FormatText(L"网络是通的，服务器返回了 HTTP %u：检查 URL 是否正确", unsigned(outcome.status))};
        case NetResult::Certificate: return CertificateAdvice(outcome.cert);
        case NetResult::ProxyAuthNeeded:
        case NetResult::ProxyIdentityRefused:
        case NetResult::ProxyAuthRefused:
            // Only ProxyAuthRefused adds the clause asking to check the user name and password;
            // all three results end with the percent-encoding hint.
            return {std::wstring(outcome.result == NetResult::ProxyAuthRefused ? L"检查 proxy= 里的用户名和密码；" : L"") +
                    kSpellCredentials};
        case NetResult::TooManyRedirects: return {L"地址在不停地跳转：检查 URL，或" + std::wstring(kMirrorAdvice)};
        case NetResult::UnsupportedRedirect: return {L"地址跳到了不支持的协议：换一个 http:// 或 https:// 的地址"};
        case NetResult::RedirectRefused:
            return {L"下载不能从 HTTPS 降到不加密的 HTTP：换用 https 的地址，或" + std::wstring(kMirrorAdvice)};
        case NetResult::NoResponse:
        case NetResult::DeadlinePassed: return {timedOut};
        case NetResult::Stalled:
        case NetResult::TooSlow:
            return {L"下载卡住：网络慢或被拦截；" + proxyAdvice + L"，或" + kMirrorAdvice + resumes};
        case NetResult::ReadFailed:
        case NetResult::SegmentShort:
        case NetResult::Incomplete:
            return {cut + resumes};
        case NetResult::WrongRange:
        case NetResult::TooBig:
        case NetResult::RemoteChanged: return {L"这个地址的回应不可靠：" + std::wstring(kMirrorAdvice)};
        case NetResult::LinkRefused: return {L"删掉挡在那里的链接文件，再重试"};
        case NetResult::WriteFailed:
        case NetResult::OpenFileFailed: return {L"检查 cloudflared 所在文件夹的磁盘空间和写入权限"};
        // RequestFailed is the only result that falls through to the code checks below.
        case NetResult::RequestFailed: break;
    }
    // The TLS protocol test runs before the code switch, so such a code gets the TLS advice rather
    // than any code-specific text; code 12156 gets the same advice.
    if (IsTlsProtocolCode(outcome.code) || outcome.code == 12156) return {kTlsAdvice};
    // For codes 12007 and 12029 the text differs with and without a proxy, because with one the
    // failing name or connection belongs to the proxy.
    switch (outcome.code) {
        case 12007:
            return {viaProxy ? L"代理的名称解析失败：检查 INI 里的 proxy= 地址"
                             : L"域名解析失败：检查本机 DNS 设置，或在 INI 里配 proxy= 走代理"};
        case 12029:
            return {viaProxy ? L"连不上代理：检查 INI 里的 proxy= 地址和端口，以及代理程序是否在运行"
                             : L"连不上服务器：检查网络和防火墙；" + proxyAdvice};
        case 12002: return {timedOut};
        case 12030:
        case 12031: return {cut};
        // A code that is not listed gives no advice.
        default: break;
    }
    return {};
}

}  // namespace mw
