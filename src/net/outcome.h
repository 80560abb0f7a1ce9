// What a step of a transfer came to, as a value; its Chinese text is made only where it is shown.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

// The text of each kind is in the comment; ERR is the rendering of `code`.
enum class NetResult {
    Done,
    BadUrl,               // "URL 解析失败: " + path (the URL)
    CallFailed,           // call + " 失败: " + ERR (WinHttpOpen, WinHttpConnect, WinHttpOpenRequest, CreateThread)
    RequestFailed,        // "请求失败: " + ERR
    HttpStatus,           // "HTTP 状态码 " + status, and "：" + detail (the body's first line) when there is one
    ReadFailed,           // "读取失败: " + ERR
    WriteFailed,          // "写入失败: " + ERR
    Stalled,              // seconds + " 秒没有任何数据，判定卡死"
    TooSlow,              // seconds + " 秒内速度低于 1 KB/s，判定卡死"
    NoResponse,           // seconds + " 秒内没有收到服务器的响应"
    DeadlinePassed,       // seconds + " 秒内没有完成"
    ProxyAuthNeeded,      // "代理要求认证：在 proxy= 里写 http://用户:密码@主机:端口"
    ProxyAuthRefused,     // "代理拒绝了 proxy= 里的用户名和密码（HTTP 407）"
    ProxyIdentityRefused, // "代理不接受本程序的身份（…）：在 proxy= 里写 http://用户:密码@主机:端口"
    Certificate,          // "请求失败: " + code + ": " + the certificate problem's text
    TooManyRedirects,     // "请求失败: " + code + ": 重定向过多"
    UnsupportedRedirect,  // "请求失败: " + code + ": 重定向到不支持的地址 " + detail
    RedirectRefused,      // "拒绝从 HTTPS 跳转到 HTTP: " + detail
    WrongRange,           // "服务器返回的范围不对：请求 bytes=<expected>-<actual>，回应 " + detail
    Cancelled,            // "收到停止信号，下载中止"
    TooBig,               // "远端大小异常"
    RemoteChanged,        // "远端文件已变化（ETag 不同），已丢弃分段"
    OpenFileFailed,       // "打开文件失败: " + path + " (" + ERR + ")"
    LinkRefused,          // detail: why a file in the way is not written through (LinkRefusedText)
    SegmentShort,         // "分段长度不符（连接提前关闭）：期望 <expected>，实际 <actual>"
    Incomplete,           // "下载不完整（连接提前关闭）：期望 <expected> 字节，实际 <actual>"
};

// What is wrong with a server's certificate, from WinHTTP's code or its secure-failure flags.
enum class CertProblem {
    None,
    Untrusted,          // no trusted root: an old root list, or a proxy that inspects HTTPS
    Date,               // expired or not yet valid: often the local clock
    Name,               // issued for another host name
    Revoked,
    RevocationUnknown,  // revocation could not be checked
    WrongUsage,         // not issued for server authentication
    Invalid,            // any other fault of the certificate
};

// The kind, the failed call with its Win32 or WinHTTP code, and the path, as SQLite's os_win.c
// logs them, plus the numbers a kind's text names.
struct NetOutcome {
    NetResult result = NetResult::Done;
    uint32_t code = 0;          // the Win32 or WinHTTP error of the failed call; 0 when none
    const wchar_t* call = L"";  // that call: "WinHttpReadData", "CreateFileW" ...
    std::wstring path;          // the file concerned, or the URL for BadUrl
    uint32_t status = 0;        // HttpStatus: the HTTP status
    int32_t seconds = 0;        // Stalled: the stall limit
    uint64_t expected = 0;      // SegmentShort, Incomplete: the sizes; WrongRange: the range asked
    uint64_t actual = 0;
    CertProblem cert = CertProblem::None;  // Certificate
    // What the text names besides numbers: the host (Certificate, Name), the local time (Certificate,
    // Date), the redirect target, the range answered, the first line of an error page.
    std::wstring detail;

    bool ok() const { return result == NetResult::Done; }
};

NetOutcome NetFailure(NetResult result);
NetOutcome CallFailure(NetResult result, const wchar_t* call, uint32_t code, const std::wstring& path = std::wstring());
NetOutcome StatusFailure(uint32_t status);
NetOutcome StallFailure(int32_t seconds, uint32_t code = 0);
NetOutcome SecondsFailure(NetResult result, int32_t seconds);
NetOutcome DetailFailure(NetResult result, const std::wstring& detail, uint32_t code = 0);
NetOutcome SizeFailure(NetResult result, uint64_t expected, uint64_t actual);

// The one Chinese text of an outcome; empty for Done.
std::wstring NetOutcomeText(const NetOutcome& outcome);

}  // namespace mw
