// Descriptors through handles and the guarded replacement, under Wine, which does not keep file DACLs:
// what is checked is what the calls see and refuse, not what they leave behind.
#include <gtest/gtest.h>

#include <thread>

#include "base/file_access.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/win_fixture.h"

namespace mw {

class FileAccessWinTest : public TempDirTest {};

TEST_F(FileAccessWinTest, SecureThroughHandleShowsWhatItOpenedAndSetsTheDecidedDescriptor) {
    ASSERT_TRUE(WriteWholeFile(Path(L"mosswarden.ini"), "[tunnel]\r\n"));
    ASSERT_TRUE(CreateHardLinkW(Path(L"second-name.ini").c_str(), Path(L"mosswarden.ini").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectories(Path(L"logs")));
    std::wstring sddl;
    ASSERT_TRUE(ReadSecuritySddl(Path(L"mosswarden.ini"), &sddl));
    EXPECT_EQ(CurrentUserSid().rfind(L"S-1-5-", 0), 0u) << WideToUtf8(CurrentUserSid());
    EXPECT_EQ(SddlOwner(sddl), CurrentUserSid()) << WideToUtf8(sddl);

    const struct {
        const wchar_t* name;
        bool folder;
        uint32_t links;
    } cases[] = {{L"mosswarden.ini", false, 2}, {L"second-name.ini", false, 2}, {L"logs", true, 1}};
    for (const auto& c : cases) {
        OpenedFacts seen;
        std::wstring error;
        auto decide = [&seen](const OpenedFacts& facts, std::wstring* set, std::wstring*) {
            seen = facts;
            *set = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
            return true;
        };
        EXPECT_TRUE(SecureThroughHandle(Path(c.name), decide, &error)) << WideToUtf8(error);
        EXPECT_EQ(seen.folder, c.folder) << WideToUtf8(c.name);
        EXPECT_EQ(seen.links, c.links) << WideToUtf8(c.name);
        EXPECT_EQ(SddlOwner(seen.sddl), CurrentUserSid()) << WideToUtf8(c.name);
    }

    const struct {
        const wchar_t* name;
        std::wstring set;
        bool refuse;
        std::wstring error;
    } failures[] = {
        {L"mosswarden.ini", L"", true, L"不接管"},
        {L"mosswarden.ini", L"D:(bogus)", false, Path(L"mosswarden.ini") + L": ConvertStringSecurityDescriptor 失败: "},
        {L"missing.ini", L"O:BA", false, L"打开失败: " + Path(L"missing.ini") + L" (2: "},
    };
    for (const auto& c : failures) {
        auto decide = [&c](const OpenedFacts&, std::wstring* set, std::wstring* refusal) {
            *set = c.set;
            if (c.refuse) *refusal = L"不接管";
            return !c.refuse;
        };
        std::wstring error;
        EXPECT_FALSE(SecureThroughHandle(Path(c.name), decide, &error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << WideToUtf8(error);
    }
    // Nothing to set leaves the file as it is and succeeds.
    EXPECT_TRUE(SecureThroughHandle(Path(L"logs"), [](const OpenedFacts&, std::wstring*, std::wstring*) { return true; }));
}

TEST_F(FileAccessWinTest, AGuardedReplacementWaitsOutABriefReaderAndLeavesNoTemporaryFile) {
    const std::wstring ini = Path(L"mosswarden.ini");
    const std::wstring sddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    ASSERT_TRUE(WriteWholeFile(ini, "old"));
    auto listing = [this] {
        std::wstring names;
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileW(Path(L"*").c_str(), &data));
        do {
            if (data.cFileName[0] != L'.') names += std::wstring(data.cFileName) + L" ";
        } while (find && FindNextFileW(find.get(), &data));
        return names;
    };
    {
        // A reader that lets go after half a second (a scanner, a supervisor reading the INI): Windows 7
        // and Wine refuse to replace a file while any handle to it is open.
        HANDLE reader = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        std::thread letGo([reader] {
            Sleep(500);
            CloseHandle(reader);
        });
        std::wstring error;
        EXPECT_TRUE(ReplaceFileGuarded(ini, "new", sddl, &error)) << WideToUtf8(error);
        letGo.join();
    }
    EXPECT_EQ(ReadAll(ini), "new");
    EXPECT_EQ(listing(), L"mosswarden.ini ");
    {
        // One that does not: the old file stays whole and the new bytes go.
        UniqueHandle holder(CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder.valid());
        std::wstring error;
        EXPECT_FALSE(ReplaceFileGuarded(ini, "newer", sddl, &error));
        EXPECT_EQ(error.rfind(L"替换文件失败: " + ini + L" (", 0), 0u) << WideToUtf8(error);
    }
    EXPECT_EQ(ReadAll(ini), "new");
    EXPECT_EQ(listing(), L"mosswarden.ini ");
    std::wstring error;
    EXPECT_FALSE(ReplaceFileGuarded(ini, "x", L"D:(bogus)", &error));
    EXPECT_EQ(error.rfind(L"ConvertStringSecurityDescriptor 失败: ", 0), 0u) << WideToUtf8(error);
}

}  // namespace mw
