// The texts of the transfer outcomes: each made in one place, chosen by the kind.
#include "net/outcome.h"

#include "base/text.h"
#include "net/http_text.h"

namespace mw {

namespace {

std::wstring SizesText(const wchar_t* format, uint64_t expected, uint64_t actual) {
    return FormatText(format, static_cast<unsigned long long>(expected), static_cast<unsigned long long>(actual));
}

}  // namespace

NetOutcome NetFailure(NetResult result) {
    NetOutcome outcome;
    outcome.result = result;
    return outcome;
}

NetOutcome CallFailure(NetResult result, const wchar_t* call, uint32_t code, const std::wstring& path) {
    NetOutcome outcome = NetFailure(result);
    outcome.call = call;
    outcome.code = code;
    outcome.path = path;
    return outcome;
}

NetOutcome StatusFailure(uint32_t status) {
    NetOutcome outcome = NetFailure(NetResult::HttpStatus);
    outcome.status = status;
    return outcome;
}

NetOutcome StallFailure(int32_t seconds, uint32_t code) {
    NetOutcome outcome = NetFailure(NetResult::Stalled);
    outcome.seconds = seconds;
    outcome.code = code;
    return outcome;
}

NetOutcome SizeFailure(NetResult result, uint64_t expected, uint64_t actual) {
    NetOutcome outcome = NetFailure(result);
    outcome.expected = expected;
    outcome.actual = actual;
    return outcome;
}

std::wstring NetOutcomeText(const NetOutcome& o) {
    switch (o.result) {
        case NetResult::Done: return std::wstring();
        case NetResult::BadUrl: return L"URL 解析失败: " + o.path;
        case NetResult::CallFailed: return std::wstring(o.call) + L" 失败: " + NetErrorText(o.code);
        case NetResult::RequestFailed: return L"请求失败: " + NetErrorText(o.code);
        case NetResult::HttpStatus: return FormatText(L"HTTP 状态码 %u", unsigned(o.status));
        case NetResult::ReadFailed: return L"读取失败: " + NetErrorText(o.code);
        case NetResult::WriteFailed: return L"写入失败: " + Win32ErrorText(o.code);
        case NetResult::Stalled: return FormatText(L"%d 秒没有任何数据，判定卡死", int(o.seconds));
        case NetResult::Cancelled: return L"收到停止信号，下载中止";
        case NetResult::TooBig: return L"远端大小异常";
        case NetResult::RemoteChanged: return L"远端文件已变化（ETag 不同），已丢弃分段";
        case NetResult::OpenFileFailed: return PathError(L"打开文件失败", o.path, Win32ErrorText(o.code));
        case NetResult::CreateSegmentFailed: return PathError(L"创建分段文件失败", o.path, Win32ErrorText(o.code));
        case NetResult::SegmentShort: return SizesText(L"分段长度不符：期望 %llu，实际 %llu", o.expected, o.actual);
        case NetResult::Incomplete: return SizesText(L"下载不完整：期望 %llu 字节，实际 %llu", o.expected, o.actual);
        case NetResult::CreateTargetFailed: return ApiError(L"创建目标文件失败", o.code);
        case NetResult::OpenSegmentFailed: return PathError(L"打开分段失败", o.path, Win32ErrorText(o.code));
        case NetResult::ReadSegmentFailed: return PathError(L"读取分段失败", o.path, Win32ErrorText(o.code));
        case NetResult::JoinWriteFailed: return ApiError(L"拼接写入失败", o.code);
        case NetResult::JoinedSizeWrong: return SizesText(L"拼接后大小不符：期望 %llu，实际 %llu", o.expected, o.actual);
    }
    return std::wstring();
}

}  // namespace mw
