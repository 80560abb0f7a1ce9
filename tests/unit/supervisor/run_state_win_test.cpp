// Saving the state file on disk: replaced whole, and never through a link planted at its temporary name.
#include "supervisor/run_state.h"

#include <gtest/gtest.h>

#include "base/win_fixture.h"

namespace mw {
namespace {

using RunStateWin = TempDirTest;

// Saving twice to the same path must leave only the second state and no .tmp file behind. Then a
// hard link to an unrelated file is planted at the .tmp name. The save must refuse it, report the
// link count in its error, and leave both the linked file and the earlier state file unchanged.
TEST_F(RunStateWin, SavedWholeAndNeverThroughALinkPlantedAtItsTemporaryName) {
    const std::wstring path = RunStatePath(dir_);
    RunState state;
    state.supervisorPid = 412;
    ASSERT_TRUE(SaveRunState(state, path));
    state.connectorPid = 3080;
    ASSERT_TRUE(SaveRunState(state, path));
    EXPECT_EQ(ReadAll(path), FormatRunState(state));
    EXPECT_FALSE(FileExists(path + L".tmp"));

    ASSERT_TRUE(CreateDirectories(Path(L"outside")));
    const std::wstring precious = Path(L"outside\\precious.txt");
    ASSERT_TRUE(WriteWholeFile(precious, "keep me"));
    // Gives precious a second name at the temporary path, so writing through that name would
    // overwrite precious.
    ASSERT_TRUE(CreateHardLinkW((path + L".tmp").c_str(), precious.c_str(), nullptr));
    RunState later = state;
    later.connectorPid = 0;
    std::wstring error;
    EXPECT_FALSE(SaveRunState(later, path, &error));
    EXPECT_EQ(error, L"写入状态文件失败: " + path + L".tmp (拒绝写入 " + path + L".tmp：它还有别的硬链接（共 2 个名字）)");
    EXPECT_EQ(ReadAll(precious), "keep me");
    EXPECT_EQ(ReadAll(path), FormatRunState(state));
}

// IniHasNeighbours is true only when another file with an .ini extension, in any case, sits in the
// same folder. A .yml file and a folder named other.ini do not count, and the answer is the same
// from either INI's side.
TEST_F(RunStateWin, AnIniHasNeighboursWhenAnotherIniFileSitsBesideIt) {
    const std::wstring ini = Path(L"site.ini");
    ASSERT_TRUE(WriteWholeFile(ini, "[tunnel]\r\n"));
    ASSERT_TRUE(WriteWholeFile(Path(L"site.yml"), ""));
    ASSERT_TRUE(CreateDirectories(Path(L"other.ini")));  // a folder of that name is no INI
    EXPECT_FALSE(IniHasNeighbours(ini));
    ASSERT_TRUE(WriteWholeFile(Path(L"second.INI"), ""));
    EXPECT_TRUE(IniHasNeighbours(ini));
    EXPECT_TRUE(IniHasNeighbours(Path(L"second.INI")));
}

}  // namespace
}  // namespace mw
