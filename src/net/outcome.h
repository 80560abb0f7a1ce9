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
    HttpStatus,           // "HTTP 状态码 " + status
    ReadFailed,           // "读取失败: " + ERR
    WriteFailed,          // "写入失败: " + ERR
    Stalled,              // seconds + " 秒没有任何数据，判定卡死"
    Cancelled,            // "收到停止信号，下载中止"
    TooBig,               // "远端大小异常"
    RemoteChanged,        // "远端文件已变化（ETag 不同），已丢弃分段"
    OpenFileFailed,       // "打开文件失败: " + path + " (" + ERR + ")"
    CreateSegmentFailed,  // "创建分段文件失败: " + path + " (" + ERR + ")"
    SegmentShort,         // "分段长度不符：期望 <expected>，实际 <actual>"
    Incomplete,           // "下载不完整：期望 <expected> 字节，实际 <actual>"
    CreateTargetFailed,   // "创建目标文件失败: " + ERR
    OpenSegmentFailed,    // "打开分段失败: " + path + " (" + ERR + ")"
    ReadSegmentFailed,    // "读取分段失败: " + path + " (" + ERR + ")"
    JoinWriteFailed,      // "拼接写入失败: " + ERR
    JoinedSizeWrong,      // "拼接后大小不符：期望 <expected>，实际 <actual>"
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
    uint64_t expected = 0;      // SegmentShort, Incomplete, JoinedSizeWrong: the sizes
    uint64_t actual = 0;

    bool ok() const { return result == NetResult::Done; }
};

NetOutcome NetFailure(NetResult result);
NetOutcome CallFailure(NetResult result, const wchar_t* call, uint32_t code, const std::wstring& path = std::wstring());
NetOutcome StatusFailure(uint32_t status);
NetOutcome StallFailure(int32_t seconds, uint32_t code = 0);
NetOutcome SizeFailure(NetResult result, uint64_t expected, uint64_t actual);

// The one Chinese text of an outcome; empty for Done.
std::wstring NetOutcomeText(const NetOutcome& outcome);

}  // namespace mw
