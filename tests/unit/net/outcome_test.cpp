// Each transfer outcome's text, byte for byte: the one place a failure's words are made.
#include "net/outcome.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace mw {
namespace {

TEST(NetOutcomeText, EveryKind) {
    const std::wstring path = L"C:\\m\\cloudflared.exe.part.1";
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
        {CallFailure(NetResult::ReadFailed, L"WinHttpReadData", 12031), L"读取失败: 12031: 连接被重置"},
        {CallFailure(NetResult::WriteFailed, L"WriteFile", 112), L"写入失败: " + e112},
        {StallFailure(60, 12002), L"60 秒没有任何数据，判定卡死"},
        {NetFailure(NetResult::Cancelled), L"收到停止信号，下载中止"},
        {NetFailure(NetResult::TooBig), L"远端大小异常"},
        {NetFailure(NetResult::RemoteChanged), L"远端文件已变化（ETag 不同），已丢弃分段"},
        {CallFailure(NetResult::OpenFileFailed, L"CreateFileW", 112, path), L"打开文件失败: " + path + L" (" + e112 + L")"},
        {CallFailure(NetResult::CreateSegmentFailed, L"CreateFileW", 112, path),
         L"创建分段文件失败: " + path + L" (" + e112 + L")"},
        {SizeFailure(NetResult::SegmentShort, 1048576, 1000), L"分段长度不符：期望 1048576，实际 1000"},
        {SizeFailure(NetResult::Incomplete, 100000, 30000), L"下载不完整：期望 100000 字节，实际 30000"},
        {CallFailure(NetResult::CreateTargetFailed, L"CreateFileW", 112, path), L"创建目标文件失败: " + e112},
        {CallFailure(NetResult::OpenSegmentFailed, L"CreateFileW", 112, path),
         L"打开分段失败: " + path + L" (" + e112 + L")"},
        {CallFailure(NetResult::ReadSegmentFailed, L"ReadFile", 112, path), L"读取分段失败: " + path + L" (" + e112 + L")"},
        {CallFailure(NetResult::JoinWriteFailed, L"WriteFile", 112, path), L"拼接写入失败: " + e112},
        {SizeFailure(NetResult::JoinedSizeWrong, 18446744073709551615ull, 0),
         L"拼接后大小不符：期望 18446744073709551615，实际 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetOutcomeText(c.outcome), c.text) << int(c.outcome.result);
        EXPECT_EQ(c.outcome.ok(), c.text.empty());
    }
}

}  // namespace
}  // namespace mw
