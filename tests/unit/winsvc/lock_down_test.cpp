// The descriptors install hands to the setter, and the warnings about files non-administrators may use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsvc/lock_down.h"

namespace mw {

using Strings = std::vector<std::wstring>;

TEST(LockDownTest, TheSetterReceivesTheFolderThenTheIniDescriptor) {
    const struct {
        const char* what;
        std::wstring iniPath;
        std::vector<std::pair<std::wstring, std::wstring>> calls;
    } cases[] = {
        {"INI beside the program", L"c:/MossWarden/mosswarden.ini",
         {{L"C:\\mosswarden", L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
          {L"c:/MossWarden/mosswarden.ini", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)"}}},
        {"INI elsewhere: its folder holds the connector", L"D:\\conf\\site.ini",
         {{L"C:\\mosswarden", kProgramFolderSddl}, {L"D:\\conf", kProgramFolderSddl}, {L"D:\\conf\\site.ini", kIniFileSddl}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::wstring, std::wstring>> calls;
        auto record = [&calls](const std::wstring& path, const std::wstring& sddl, std::wstring*) {
            calls.emplace_back(path, sddl);
            return true;
        };
        std::vector<LockDownTarget> targets = LockDownTargets(L"C:\\mosswarden", c.iniPath);
        Strings failures;
        EXPECT_TRUE(LockDown(targets, record, &failures)) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_TRUE(failures.empty());
    }
    EXPECT_EQ(LockDownLine(LockDownTargets(L"C:\\m", L"C:\\m\\mosswarden.ini")),
              L"已收紧权限: C:\\m 仅 SYSTEM 和管理员可改（Users 只读）；C:\\m\\mosswarden.ini 仅 SYSTEM 和管理员可读写");
}

TEST(LockDownTest, AFailureIsReportedAndTheRestIsStillApplied) {
    Strings tried;
    auto refuseFolder = [&tried](const std::wstring& path, const std::wstring& sddl, std::wstring* error) {
        tried.push_back(path);
        if (sddl == kIniFileSddl) return true;
        *error = L"SetNamedSecurityInfo 失败: 5: 拒绝访问。";
        return false;
    };
    Strings failures;
    EXPECT_FALSE(LockDown(LockDownTargets(L"C:\\m", L"C:\\m\\mosswarden.ini"), refuseFolder, &failures));
    EXPECT_EQ(tried, (Strings{L"C:\\m", L"C:\\m\\mosswarden.ini"}));
    EXPECT_EQ(failures, (Strings{L"收紧权限失败: C:\\m: SetNamedSecurityInfo 失败: 5: 拒绝访问。"}));
}

TEST(AccessWarningsTest, OneLineForWritersAndOneForReaders) {
    const std::wstring sddl = L"D:(A;;FA;;;SY)(A;;0x1301bf;;;AU)(A;;0x1200a9;;;BU)";
    EXPECT_EQ(AccessWarnings(L"C:\\m\\mosswarden.ini", sddl, true),
              (Strings{L"警告: C:\\m\\mosswarden.ini 可被非管理员写入（AU）",
                       L"警告: C:\\m\\mosswarden.ini 可被非管理员读取（AU, BU）"}));
    EXPECT_EQ(AccessWarnings(L"C:\\m", sddl, false), (Strings{L"警告: C:\\m 可被非管理员写入（AU）"}));
    EXPECT_TRUE(AccessWarnings(L"C:\\m", kIniFileSddl, true).empty());
    // With a namer each principal reads as its account.
    const PrincipalNamer names = [](const std::wstring& p) {
        return p == L"AU" ? std::wstring(L"NT AUTHORITY\\Authenticated Users") : L"BUILTIN\\" + p;
    };
    EXPECT_EQ(AccessWarnings(L"C:\\m\\mosswarden.ini", sddl, true, L"", names)[1],
              L"警告: C:\\m\\mosswarden.ini 可被非管理员读取（NT AUTHORITY\\Authenticated Users, BUILTIN\\BU）");
}

TEST(ConnectorMayRunTest, OnlyWhenNoNonAdministratorMayChangeTheFileOrItsFolder) {
    // Windows 7's inheritance for a new folder under C:\: Authenticated Users may modify.
    const std::wstring win7Default =
        L"D:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)";
    const std::wstring lockedFile = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    const struct {
        const char* what;
        std::wstring connector;
        std::wstring folder;
        std::wstring admin;
        bool mayRun;
    } cases[] = {
        {"both locked down", lockedFile, kProgramFolderSddl, L"", true},
        {"the connector in Windows 7's default", win7Default, kProgramFolderSddl, L"", false},
        {"a folder users may change", lockedFile, win7Default, L"", false},
        {"a connector Users may write", L"D:(A;;FA;;;SY)(A;;0x120116;;;BU)", kProgramFolderSddl, L"", false},
        {"no DACL at all", L"D:NO_ACCESS_CONTROL", kProgramFolderSddl, L"", false},
        {"a descriptor that could not be read", L"", kProgramFolderSddl, L"", false},
        {"the elevated caller's own full control", L"D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)", kProgramFolderSddl,
         L"S-1-5-21-1-2-3-1001", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectorMayRun(c.connector, c.folder, c.admin), c.mayRun) << c.what;
    }
}

}  // namespace mw
