// The next steps fit the failure: tlsfix only for a failed handshake, never for a certificate; the
// proxy named when one was used.
#include "net/advice.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Builds a RequestFailed outcome from WinHttpSendRequest with the given WinHTTP error code.
NetOutcome Request(uint32_t code) { return CallFailure(NetResult::RequestFailed, L"WinHttpSendRequest", code); }

// Starts from code 12175, which on its own gets the TLS advice, then marks it as a certificate
// result. This shows the result kind, not the code, picks the advice.
NetOutcome Cert(CertProblem problem) {
    NetOutcome outcome = Request(12175);
    outcome.result = NetResult::Certificate;
    outcome.cert = problem;
    return outcome;
}

// Codes 12175, 12157 and 12156 get the TLS advice whether or not a proxy is used. The advice for
// 12007, 12029 and timeouts changes with viaProxy. Cancelled and 12150 get no advice at all.
TEST(NetAdvice, FitsTheFailure) {
    const std::wstring tls =
        L"TLS/安全通道失败：先安装系统更新 KB3140245，再以管理员身份运行 --tlsfix，然后重启系统；Windows 7 还缺少如今不少"
        L"服务器要求的加密套件：装齐 Windows 更新，或在 INI 里配 mirrors= 换一个地址";
    struct Case {
        NetOutcome outcome;
        bool viaProxy;
        std::vector<std::wstring> advice;
    } cases[] = {
        {Request(12175), false, {tls}},
        {Request(12157), true, {tls}},
        {Request(12156), false, {tls}},
        {Request(12007), false, {L"域名解析失败：检查本机 DNS 设置，或在 INI 里配 proxy= 走代理"}},
        {Request(12007), true, {L"代理的名称解析失败：检查 INI 里的 proxy= 地址"}},
        {Request(12029), false, {L"连不上服务器：检查网络和防火墙；可在 INI 里配 proxy= 走代理"}},
        {Request(12029), true, {L"连不上代理：检查 INI 里的 proxy= 地址和端口，以及代理程序是否在运行"}},
        {Request(12002), true, {L"等待响应超时：网络慢或被拦截；检查 INI 里的 proxy= 是否可用"}},
        {SecondsFailure(NetResult::NoResponse, 60), false, {L"等待响应超时：网络慢或被拦截；可在 INI 里配 proxy= 走代理"}},
        {Request(12031), false, {L"连接被中断：网络不稳定或被拦截；可在 INI 里配 proxy= 走代理"}},
        {StatusFailure(404), false, {L"网络是通的，服务器返回了 HTTP 404：检查 URL 是否正确"}},
        {Cert(CertProblem::Date), false, {L"先把本机的日期、时间和时区校准，再重试"}},
        {Cert(CertProblem::Revoked), false, {L"服务器的证书有问题：在 INI 里配 mirrors= 换一个地址"}},
        {NetFailure(NetResult::ProxyAuthRefused), true,
         {L"检查 proxy= 里的用户名和密码；用户名或密码里的特殊字符写成 %XX（例如 @ 写成 %40，: 写成 %3A）"}},
        {NetFailure(NetResult::Cancelled), false, {}},
        {Request(12150), false, {}},
    };
    for (const Case& c : cases) {
        // Prints the result kind and code of a failing case.
        EXPECT_EQ(NetAdvice(c.outcome, c.viaProxy), c.advice) << int(c.outcome.result) << " " << c.outcome.code;
    }
    // No certificate problem is sent to the TLS fix.
    for (CertProblem p :
         {CertProblem::Untrusted, CertProblem::Name, CertProblem::WrongUsage, CertProblem::RevocationUnknown}) {
        for (const std::wstring& line : NetAdvice(Cert(p), false)) {
            EXPECT_EQ(line.find(L"tlsfix"), std::wstring::npos) << int(p);
        }
    }
}

}  // namespace
}  // namespace mw
