// The texts of the transfer outcomes: each made in one place, chosen by the kind.
#include "net/outcome.h"

#include "base/text.h"
#include "net/http_text.h"

namespace mw {

namespace {

// The widening to unsigned long long matches the two %llu conversions in every format passed here:
// expected fills the first and actual the second. For WrongRange the pair is the range asked for,
// so a one-byte request for byte 0 renders as bytes=0-0.
std::wstring SizesText(const wchar_t* format, uint64_t expected, uint64_t actual) {
    return FormatText(format, static_cast<unsigned long long>(expected), static_cast<unsigned long long>(actual));
}

// Shared by ProxyAuthNeeded and ProxyIdentityRefused, so both texts end with the same instruction
// for putting a user and password in proxy=.
const wchar_t kAskForCredentials[] = L"在 proxy= 里写 http://用户:密码@主机:端口";

// Chooses by o.cert alone. Only Date and Name splice in o.detail: the local time for Date, the
// host for Name. Invalid and None both fall through to the generic invalid-certificate text, so a
// Certificate outcome whose problem was never set still reads as a certificate fault.
std::wstring CertificateText(const NetOutcome& o) {
    switch (o.cert) {
        case CertProblem::Untrusted: return L"证书不受信任（Windows 7 的根证书过旧，或公司代理在检查 HTTPS）";
        case CertProblem::Date: return L"证书过期或尚未生效（本机时间 " + o.detail + L"，请先校准时间）";
        case CertProblem::Name: return L"证书名称与 " + o.detail + L" 不符";
        case CertProblem::Revoked: return L"证书已被吊销";
        case CertProblem::RevocationUnknown: return L"无法确认证书是否已被吊销";
        case CertProblem::WrongUsage: return L"证书不是用于服务器身份验证的";
        case CertProblem::Invalid:
        case CertProblem::None: break;
    }
    return L"证书无效";
}

// The certificate and redirect kinds show the bare numeric code rather than its rendered message.
// Code 5, for example, gives the request-failed prefix, then 5, then a colon, and the kind's own
// words follow.
std::wstring CodeText(uint32_t code) { return FormatText(L"请求失败: %u: ", unsigned(code)); }

}  // namespace

// Every other factory starts here, so each field a factory does not set keeps the header default:
// code 0, empty call, cert None. Passing Done yields an outcome whose ok() is true.
NetOutcome NetFailure(NetResult result) {
    NetOutcome outcome;
    outcome.result = result;
    return outcome;
}

// Only the pointer to the call name is kept, so it must point at storage that lives as long as the
// outcome, such as a string literal. An empty path is the default when no file is concerned.
NetOutcome CallFailure(NetResult result, const wchar_t* call, uint32_t code, const std::wstring& path) {
    NetOutcome outcome = NetFailure(result);
    outcome.call = call;
    outcome.code = code;
    outcome.path = path;
    return outcome;
}

// detail stays empty, so the text shows only the status. A caller can fill detail afterwards to
// append the first line of the error page.
NetOutcome StatusFailure(uint32_t status) {
    NetOutcome outcome = NetFailure(NetResult::HttpStatus);
    outcome.status = status;
    return outcome;
}

// The code travels with the outcome, but the Stalled text prints only the seconds.
NetOutcome StallFailure(int32_t seconds, uint32_t code) {
    NetOutcome outcome = NetFailure(NetResult::Stalled);
    outcome.seconds = seconds;
    outcome.code = code;
    return outcome;
}

// Intended for the kinds whose text prints o.seconds: TooSlow, NoResponse and DeadlinePassed.
NetOutcome SecondsFailure(NetResult result, int32_t seconds) {
    NetOutcome outcome = NetFailure(result);
    outcome.seconds = seconds;
    return outcome;
}

// For LinkRefused the detail is the whole text. For WrongRange, UnsupportedRedirect and
// RedirectRefused it is appended after the kind's own words.
NetOutcome DetailFailure(NetResult result, const std::wstring& detail, uint32_t code) {
    NetOutcome outcome = NetFailure(result);
    outcome.detail = detail;
    outcome.code = code;
    return outcome;
}

NetOutcome SizeFailure(NetResult result, uint64_t expected, uint64_t actual) {
    NetOutcome outcome = NetFailure(result);
    outcome.expected = expected;
    outcome.actual = actual;
    return outcome;
}

// Each case reads only the fields its factory fills. A StallFailure(30) outcome, for example,
// prints 30 followed by the stall wording, and its code is ignored. Done maps to an empty string,
// which the header also promises.
std::wstring NetOutcomeText(const NetOutcome& o) {
    switch (o.result) {
        case NetResult::Done: return std::wstring();
        case NetResult::BadUrl: return L"URL 解析失败: " + o.path;
        case NetResult::CallFailed: return std::wstring(o.call) + L" 失败: " + NetErrorText(o.code);
        case NetResult::RequestFailed: return L"请求失败: " + NetErrorText(o.code);
        case NetResult::HttpStatus:
            return FormatText(L"HTTP 状态码 %u", unsigned(o.status)) + (o.detail.empty() ? L"" : L"：" + o.detail);
        case NetResult::ReadFailed: return L"读取失败: " + NetErrorText(o.code);
        case NetResult::WriteFailed: return L"写入失败: " + Win32ErrorText(o.code);
        case NetResult::Stalled: return FormatText(L"%d 秒没有任何数据，判定卡死", int(o.seconds));
        case NetResult::TooSlow: return FormatText(L"%d 秒内速度低于 1 KB/s，判定卡死", int(o.seconds));
        case NetResult::NoResponse: return FormatText(L"%d 秒内没有收到服务器的响应", int(o.seconds));
        case NetResult::DeadlinePassed: return FormatText(L"%d 秒内没有完成", int(o.seconds));
        case NetResult::ProxyAuthNeeded: return std::wstring(L"代理要求认证：") + kAskForCredentials;
        case NetResult::ProxyAuthRefused: return L"代理拒绝了 proxy= 里的用户名和密码（HTTP 407）";
        case NetResult::ProxyIdentityRefused:
            return std::wstring(L"代理不接受本程序的身份（在服务里是本机的计算机账户，工作组里即匿名）：") + kAskForCredentials;
        case NetResult::Certificate: return CodeText(o.code) + CertificateText(o);
        case NetResult::TooManyRedirects: return CodeText(o.code) + L"重定向过多";
        case NetResult::UnsupportedRedirect: return CodeText(o.code) + L"重定向到不支持的地址 " + o.detail;
        case NetResult::RedirectRefused: return L"拒绝从 HTTPS 跳转到 HTTP: " + o.detail;
        case NetResult::WrongRange:
            return SizesText(L"服务器返回的范围不对：请求 bytes=%llu-%llu，回应 ", o.expected, o.actual) + o.detail;
        case NetResult::Cancelled: return L"收到停止信号，下载中止";
        case NetResult::TooBig: return L"远端大小异常";
        case NetResult::RemoteChanged: return L"远端文件已变化（ETag 不同），已丢弃分段";
        case NetResult::OpenFileFailed: return PathError(L"打开文件失败", o.path, Win32ErrorText(o.code));
        case NetResult::LinkRefused: return o.detail;
        case NetResult::SegmentShort: return SizesText(L"分段长度不符（连接提前关闭）：期望 %llu，实际 %llu", o.expected, o.actual);
        case NetResult::Incomplete: return SizesText(L"下载不完整（连接提前关闭）：期望 %llu 字节，实际 %llu", o.expected, o.actual);
    }
    // Reached only for a value outside the enumerators, since every listed case returns.
    return std::wstring();
}

}  // namespace mw
