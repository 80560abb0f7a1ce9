// The TLS fix's grouping of values into report lines, with a writer that fails on demand.
#include "diag/tls_fix.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/text.h"

namespace mw {
namespace {

// These are the three written lines, in the order the groups are applied: the user's
// SecureProtocols, the WinHttp default, then the SCHANNEL TLS 1.2 client pair.
const wchar_t kGroup1[] = L"HKCU Internet Settings\\SecureProtocols = 0xA80 (TLS1.0/1.1/1.2)";
const wchar_t kGroup2[] = L"HKLM ...\\WinHttp\\DefaultSecureProtocols = 0xA00 (TLS1.1/1.2)";
const wchar_t kGroup3[] = L"HKLM SCHANNEL\\Protocols\\TLS 1.2\\Client Enabled=1, DisabledByDefault=0";
// Failed lines end in the Win32 text of code 5, the code FakeRegistry reports by default.
const std::wstring kFailed2 = L"HKLM ...\\WinHttp\\DefaultSecureProtocols 写入失败（需要管理员）: " + Win32ErrorText(5);
const std::wstring kFailed3 = L"HKLM SCHANNEL TLS 1.2 Client 写入失败（需要管理员）: " + Win32ErrorText(5);
// The closing line always comes last, after an empty line.
const wchar_t kLast[] = L"写完后建议重启一次系统，再用 --checknet 复验；Windows 7 的 WinHTTP 要装了更新 KB3140245 才认这些设置。";

// Fails the values whose names are listed with access denied (5), or with their own code, and
// records every attempt.
struct FakeRegistry {
    // Value names that fail.
    std::set<std::wstring> failing;
    // Per-name codes that replace the default 5.
    std::map<std::wstring, uint32_t> codes;
    // Makes every LocalMachine write fail, as a run without elevation would.
    bool failLocalMachine = false;
    std::vector<std::wstring> attempts;
    std::vector<RegView> views;
    // Makes only writes to the 32-bit view fail.
    bool failView32 = false;
    // Plays the writer that ApplyTlsFixWith calls once per value. The code is set before any
    // check, so every failure has one. Checks run in order: 32-bit view, LocalMachine root, then
    // the name list.
    bool operator()(const TlsRegValue& v, uint32_t* code) {
        attempts.push_back(v.name);
        views.push_back(v.view);
        *code = codes.count(v.name) != 0 ? codes[v.name] : 5;
        if (failView32 && v.view == RegView::Bits32) return false;
        if (failLocalMachine && v.root == RegRoot::LocalMachine) return false;
        return failing.count(v.name) == 0;
    }
};

// std::ref makes ApplyTlsFixWith call this very object, so its recorded attempts are visible
// afterwards. The false argument means not 64-bit Windows.
TEST(ApplyTlsFixWith, ElevatedWritesAllThreeGroups) {
    FakeRegistry reg;
    TlsFixResult r = ApplyTlsFixWith(std::ref(reg), false);
    EXPECT_EQ(r.writtenLines, (std::vector<std::wstring>{kGroup1, kGroup2, kGroup3}));
    EXPECT_TRUE(r.failedLines.empty());
    // The report is the header, each written line prefixed "  + ", an empty line, then the closing
    // line.
    EXPECT_EQ(TlsFixReportLines(r),
              (std::vector<std::wstring>{L"已写入:", std::wstring(L"  + ") + kGroup1, std::wstring(L"  + ") + kGroup2,
                                         std::wstring(L"  + ") + kGroup3, L"",
                                         kLast}));
}

// Only the HKCU value is written. The two LocalMachine groups fail, each as one line.
TEST(ApplyTlsFixWith, WithoutElevationOnlyTheUserValueIsWritten) {
    FakeRegistry reg;
    reg.failLocalMachine = true;
    TlsFixResult r = ApplyTlsFixWith(std::ref(reg), false);
    EXPECT_EQ(r.writtenLines, (std::vector<std::wstring>{kGroup1}));
    EXPECT_EQ(r.failedLines, (std::vector<std::wstring>{kFailed2, kFailed3}));
    // The failed section follows the written lines, with its own header and each line prefixed "
    // - ".
    EXPECT_EQ(TlsFixReportLines(r),
              (std::vector<std::wstring>{L"已写入:", std::wstring(L"  + ") + kGroup1, L"未写入（需要管理员）:",
                                         L"  - " + kFailed2, L"  - " + kFailed3, L"", kLast}));
}

// Whichever half of the SCHANNEL pair fails, the group fails as one line. The attempt list shows
// that DisabledByDefault is still tried after Enabled fails.
TEST(ApplyTlsFixWith, SchannelPairFailsAsAWholeAndBothHalvesAreTried) {
    for (const wchar_t* failing : {L"Enabled", L"DisabledByDefault"}) {
        FakeRegistry reg;
        reg.failing = {failing};
        TlsFixResult r = ApplyTlsFixWith(std::ref(reg), false);
        EXPECT_EQ(r.writtenLines, (std::vector<std::wstring>{kGroup1, kGroup2})) << failing;
        EXPECT_EQ(r.failedLines, (std::vector<std::wstring>{kFailed3})) << failing;
        EXPECT_EQ(reg.attempts, (std::vector<std::wstring>{L"SecureProtocols", L"DefaultSecureProtocols", L"Enabled",
                                                           L"DisabledByDefault"}));
    }
}

// The line names the code of the first value that failed, not a later one's.
TEST(ApplyTlsFixWith, FailedLineEndsInTheFirstFailedCode) {
    FakeRegistry reg;
    reg.failing = {L"Enabled", L"DisabledByDefault"};
    // Both halves fail, with Enabled first (1450), so the line names 1450 rather than 5.
    reg.codes = {{L"Enabled", 1450}, {L"DisabledByDefault", 5}};
    TlsFixResult r = ApplyTlsFixWith(std::ref(reg), false);
    EXPECT_EQ(r.failedLines,
              (std::vector<std::wstring>{L"HKLM SCHANNEL TLS 1.2 Client 写入失败（需要管理员）: " + Win32ErrorText(1450)}));
}

// On 64-bit Windows the WinHttp value goes to both views; the group fails when either does.
TEST(ApplyTlsFixWith, WinHttpValueInBothViewsOn64BitWindows) {
    FakeRegistry reg;
    // With true, DefaultSecureProtocols is written twice, to the 64-bit and then the 32-bit view.
    // Every other value uses the process's own view.
    TlsFixResult r = ApplyTlsFixWith(std::ref(reg), true);
    EXPECT_EQ(r.writtenLines, (std::vector<std::wstring>{kGroup1, kGroup2, kGroup3}));
    EXPECT_EQ(reg.attempts, (std::vector<std::wstring>{L"SecureProtocols", L"DefaultSecureProtocols",
                                                       L"DefaultSecureProtocols", L"Enabled", L"DisabledByDefault"}));
    EXPECT_EQ(reg.views, (std::vector<RegView>{RegView::Own, RegView::Bits64, RegView::Bits32, RegView::Own,
                                               RegView::Own}));
    // Failing only the 32-bit copy is enough to fail the WinHttp group, and it appears once.
    FakeRegistry only64;
    only64.failView32 = true;
    r = ApplyTlsFixWith(std::ref(only64), true);
    EXPECT_EQ(r.failedLines, (std::vector<std::wstring>{kFailed2}));
}

// Even when nothing was written, the "written" header is printed. That gives five lines in all:
// header, failed header, the failed line, and the two closing lines.
TEST(TlsFixReportLines, HeaderStaysWhenNothingWasWritten) {
    TlsFixResult r;
    r.failedLines = {L"HKCU Internet Settings\\SecureProtocols 写入失败"};
    std::vector<std::wstring> lines = TlsFixReportLines(r);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"已写入:");
    EXPECT_EQ(lines[1], L"未写入（需要管理员）:");
    EXPECT_EQ(lines[2], L"  - HKCU Internet Settings\\SecureProtocols 写入失败");
}

}  // namespace
}  // namespace mw
