// Each transfer outcome's text, byte for byte: the one place a failure's words are made.
#include "net/outcome.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace mw {
namespace {

// Builds a certificate failure that always carries code 12175. The expected texts show that code
// as the "请求失败: 12175:" prefix, followed by the wording for the problem kind. The detail fills in
// the local time for Date and the host name for Name, and is empty for the other kinds.
NetOutcome Cert(CertProblem problem, const std::wstring& detail) {
    NetOutcome outcome = DetailFailure(NetResult::Certificate, detail, 12175);
    outcome.cert = problem;
    return outcome;
}

// Builds a wrong-range failure. The detail holds the server's answer verbatim, while expected and
// actual hold the requested first and last byte. For example, Range(L"bytes 11-20/100", 10, 99)
// must read "请求 bytes=10-99，回应 bytes 11-20/100".
NetOutcome Range(const std::wstring& answered, uint64_t first, uint64_t last) {
    NetOutcome outcome = DetailFailure(NetResult::WrongRange, answered);
    outcome.expected = first;
    outcome.actual = last;
    return outcome;
}

// One row per kind, starting with the default outcome, whose text is empty. A detail follows "："
// after the status code, even when no status is set ("HTTP 状态码 0：…"). A LinkRefused detail is the
// whole text, and its code 5 does not show. A stall's code 12002 does not show either.
TEST(NetOutcomeText, EveryKind) {
    const std::wstring path = L"C:\\m\\cloudflared.exe.part.1";
    // Codes whose wording comes from the system (8, 112) are compared through the same
    // Win32ErrorText, so the table does not depend on its exact words. WinHTTP codes such as 12029
    // or 12007 have fixed wording spelled out here.
    const std::wstring e112 = Win32ErrorText(112);
    struct Case {
        NetOutcome outcome;
        std::wstring text;
    } cases[] = {
        {NetOutcome(), L""},
        {CallFailure(NetResult::BadUrl, L"WinHttpCrackUrl", 12006, L"ftp://x/y"), L"URL 解析失败: ftp://x/y"},
        {CallFailure(NetResult::CallFailed, L"WinHttpConnect", 12029), L"WinHttpConnect 失败: 12029: 无法连接到服务器"},
        {CallFailure(NetResult::CallFailed, L"CreateThread", 8), L"CreateThread 失败: " + Win32ErrorText(8)},
        {CallFailure(NetResult::RequestFailed, L"WinHttpSendRequest", 12007), L"请求失败: 12007: 无法解析服务器名称（DNS）"},
        {StatusFailure(404), L"HTTP 状态码 404"},
        {StatusFailure(0), L"HTTP 状态码 0"},
        {DetailFailure(NetResult::HttpStatus, L"{\"message\":\"API rate limit exceeded\"}"),
         L"HTTP 状态码 0：{\"message\":\"API rate limit exceeded\"}"},
        {SecondsFailure(NetResult::TooSlow, 60), L"60 秒内速度低于 1 KB/s，判定卡死"},
        {SecondsFailure(NetResult::NoResponse, 10), L"10 秒内没有收到服务器的响应"},
        {SecondsFailure(NetResult::DeadlinePassed, 600), L"600 秒内没有完成"},
        {NetFailure(NetResult::ProxyAuthNeeded), L"代理要求认证：在 proxy= 里写 http://用户:密码@主机:端口"},
        {NetFailure(NetResult::ProxyAuthRefused), L"代理拒绝了 proxy= 里的用户名和密码（HTTP 407）"},
        {NetFailure(NetResult::ProxyIdentityRefused),
         L"代理不接受本程序的身份（在服务里是本机的计算机账户，工作组里即匿名）：在 proxy= 里写 http://用户:密码@主机:端口"},
        {Cert(CertProblem::Untrusted, L""), L"请求失败: 12175: 证书不受信任（Windows 7 的根证书过旧，或公司代理在检查 HTTPS）"},
        {Cert(CertProblem::Date, L"2026-12-13 08:05"), L"请求失败: 12175: 证书过期或尚未生效（本机时间 2026-12-13 08:05，请先校准时间）"},
        {Cert(CertProblem::Name, L"mw-origin.test"), L"请求失败: 12175: 证书名称与 mw-origin.test 不符"},
        {Cert(CertProblem::Revoked, L""), L"请求失败: 12175: 证书已被吊销"},
        {Cert(CertProblem::WrongUsage, L""), L"请求失败: 12175: 证书不是用于服务器身份验证的"},
        {DetailFailure(NetResult::TooManyRedirects, L"", 12156), L"请求失败: 12156: 重定向过多"},
        {DetailFailure(NetResult::UnsupportedRedirect, L"ftp://f/x", 12152), L"请求失败: 12152: 重定向到不支持的地址 ftp://f/x"},
        {DetailFailure(NetResult::RedirectRefused, L"http://m/x"), L"拒绝从 HTTPS 跳转到 HTTP: http://m/x"},
        {Range(L"bytes 11-20/100", 10, 99), L"服务器返回的范围不对：请求 bytes=10-99，回应 bytes 11-20/100"},
        {DetailFailure(NetResult::LinkRefused, L"拒绝写入 C:\\m\\x.part：它还有别的硬链接（共 2 个名字）", 5),
         L"拒绝写入 C:\\m\\x.part：它还有别的硬链接（共 2 个名字）"},
        {CallFailure(NetResult::ReadFailed, L"WinHttpReadData", 12031), L"读取失败: 12031: 连接被重置"},
        {CallFailure(NetResult::WriteFailed, L"WriteFile", 112), L"写入失败: " + e112},
        {StallFailure(60, 12002), L"60 秒没有任何数据，判定卡死"},
        {NetFailure(NetResult::Cancelled), L"收到停止信号，下载中止"},
        {NetFailure(NetResult::TooBig), L"远端大小异常"},
        {NetFailure(NetResult::RemoteChanged), L"远端文件已变化（ETag 不同），已丢弃分段"},
        {CallFailure(NetResult::OpenFileFailed, L"CreateFileW", 112, path), L"打开文件失败: " + path + L" (" + e112 + L")"},
        {SizeFailure(NetResult::SegmentShort, 1048576, 1000), L"分段长度不符（连接提前关闭）：期望 1048576，实际 1000"},
        {SizeFailure(NetResult::Incomplete, 100000, 30000), L"下载不完整（连接提前关闭）：期望 100000 字节，实际 30000"},
        {SizeFailure(NetResult::Incomplete, 18446744073709551615ull, 0),
         L"下载不完整（连接提前关闭）：期望 18446744073709551615 字节，实际 0"},
    };
    // Each row checks both the text and ok(). ok() must be true exactly when the text is empty, so
    // only the default outcome counts as success.
    for (const Case& c : cases) {
        // Streams the numeric result, so a failing row can be identified among rows that share a
        // helper.
        EXPECT_EQ(NetOutcomeText(c.outcome), c.text) << int(c.outcome.result);
        EXPECT_EQ(c.outcome.ok(), c.text.empty());
    }
}

}  // namespace
}  // namespace mw
