// The link-safe open against the real file system: hard links for real (Wine 8 has no junctions or
// symbolic links; the reparse point decision is tested on its own).
#include "base/safe_open_win.h"

#include "base/handles.h"
#include "win_fixture.h"

namespace mw {
namespace {

using SafeOpenWin = TempDirTest;

TEST_F(SafeOpenWin, ATruncatedOrKeptFileOfItsOwn) {
    const std::wstring path = Path(L"x.part");
    ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
    UniqueHandle file;
    ASSERT_TRUE(OpenForWriting(path, OpenBytes::Keep, 0, &file));
    file.reset();
    EXPECT_EQ(ReadAll(path), "0123456789");
    ASSERT_TRUE(OpenForWriting(path, OpenBytes::Truncate, 0, &file));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "ab", 2, &written, nullptr));
    file.reset();
    EXPECT_EQ(ReadAll(path), "ab");
    // A missing file is created.
    ASSERT_TRUE(OpenForWriting(Path(L"new.part"), OpenBytes::Truncate, 0, &file));
    file.reset();
    EXPECT_EQ(ReadAll(Path(L"new.part")), "");
}

TEST_F(SafeOpenWin, AHardLinkPlantedInThePlaceIsRefusedAndItsTargetUntouched) {
    ASSERT_TRUE(CreateDirectories(Path(L"outside")));
    const std::wstring target = Path(L"outside\\precious.txt");
    ASSERT_TRUE(WriteWholeFile(target, "keep me"));
    const std::wstring planted = Path(L"cloudflared.exe.part");
    ASSERT_TRUE(CreateHardLinkW(planted.c_str(), target.c_str(), nullptr));
    for (OpenBytes bytes : {OpenBytes::Keep, OpenBytes::Truncate}) {
        UniqueHandle file;
        std::wstring error;
        uint32_t code = 0;
        EXPECT_FALSE(OpenForWriting(planted, bytes, 0, &file, &error, &code));
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(error, L"拒绝写入 " + planted + L"：它还有别的硬链接（共 2 个名字）");
        EXPECT_EQ(code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(ReadAll(target), "keep me");
}

TEST_F(SafeOpenWin, OpenFailuresCarryTheirCause) {
    UniqueHandle file;
    std::wstring error;
    uint32_t code = 0;
    EXPECT_FALSE(OpenForWriting(Path(L"missing\\x.part"), OpenBytes::Truncate, 0, &file, &error, &code));
    EXPECT_EQ(code, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(error, Win32ErrorText(ERROR_PATH_NOT_FOUND));
}

TEST_F(SafeOpenWin, FolderChecks) {
    EXPECT_TRUE(FolderIsPlain(Path(L"")));
    ASSERT_TRUE(WriteWholeFile(Path(L"afile"), "x"));
    std::wstring error;
    EXPECT_FALSE(FolderIsPlain(Path(L"afile"), &error));
    EXPECT_EQ(error, Win32ErrorText(ERROR_DIRECTORY));
    EXPECT_FALSE(FolderIsPlain(Path(L"nothing"), &error));
    EXPECT_EQ(error, Win32ErrorText(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace mw
