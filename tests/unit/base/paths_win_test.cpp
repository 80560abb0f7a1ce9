// File helpers against the real file system.
#include "base/paths.h"

#include <functional>

#include "base/handles.h"
#include "win_fixture.h"

namespace mw {
namespace {

using PathsWin = TempDirTest;

// One call makes every missing level from a path with mixed separators. A repeat call on the
// existing tree still succeeds, while the empty path, a path below a file and a path naming a file
// all fail.
TEST_F(PathsWin, CreateDirectoriesMakesThreeLevelsAndIsIdempotent) {
    std::wstring deep = Path(L"a\\b/c");
    EXPECT_TRUE(CreateDirectories(deep));
    DWORD attrs = GetFileAttributesW(deep.c_str());
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(CreateDirectories(deep));
    EXPECT_FALSE(CreateDirectories(L""));
    // Below a file nothing can be created.
    ASSERT_TRUE(WriteWholeFile(Path(L"file"), "x"));
    EXPECT_FALSE(CreateDirectories(Path(L"file\\sub")));
    // Nor is a file where the directory should be one.
    EXPECT_FALSE(CreateDirectories(Path(L"file")));
}

TEST_F(PathsWin, FileExistsSizesAndDirectories) {
    // The value 99 shows that the size is overwritten even when the file is empty.
    uint64_t size = 99;
    ASSERT_TRUE(WriteWholeFile(Path(L"empty"), ""));
    EXPECT_TRUE(FileExists(Path(L"empty"), &size));
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(WriteWholeFile(Path(L"five"), "12345"));
    EXPECT_TRUE(FileExists(Path(L"five"), &size));
    EXPECT_EQ(size, 5u);
    // FileExists is true only for files, so the temp directory itself reports false.
    EXPECT_FALSE(FileExists(dir_));
    EXPECT_FALSE(FileExists(Path(L"missing")));
    EXPECT_NE(FileLastWriteTime(Path(L"five")), 0u);
    // FileLastWriteTime returns 0 for a missing file, which is how callers can tell it from a real
    // time.
    EXPECT_EQ(FileLastWriteTime(Path(L"missing")), 0u);
}

TEST_F(PathsWin, DeleteFileIfExists) {
    // A file that is already absent counts as success.
    EXPECT_TRUE(DeleteFileIfExists(Path(L"missing")));
    ASSERT_TRUE(WriteWholeFile(Path(L"f"), "x"));
    EXPECT_TRUE(DeleteFileIfExists(Path(L"f")));
    EXPECT_FALSE(FileExists(Path(L"f")));
}

TEST_F(PathsWin, WriteTextFileBomAndReplace) {
    // The BOM flag writes the three BOM bytes even when the text is empty.
    ASSERT_TRUE(WriteTextFile(Path(L"bom"), L"", true));
    EXPECT_EQ(ReadAll(Path(L"bom")), "\xEF\xBB\xBF");
    // The longer text goes in first, so any leftover tail after the shorter rewrite would show up
    // in the read below.
    ASSERT_TRUE(WriteTextFile(Path(L"t"), L"a long first text\r\n", false));
    ASSERT_TRUE(WriteTextFile(Path(L"t"), L"值\n", false));
    // The expected bytes have no BOM and keep the bare "\n", so no CRLF conversion is done.
    EXPECT_EQ(ReadAll(Path(L"t")), "\xE5\x80\xBC\n");
}

TEST_F(PathsWin, WriteWholeFileFailsOnHeldFileAndDirectory) {
    ASSERT_TRUE(WriteWholeFile(Path(L"held"), "old"));
    // A share mode of 0 keeps every other opener out, which makes the next write fail.
    UniqueHandle held(CreateFileW(Path(L"held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(WriteWholeFile(Path(L"held"), "new"));
    held.reset();
    // The content is still "old" after the failed write, so the failure did not truncate the file.
    EXPECT_EQ(ReadAll(Path(L"held")), "old");
    EXPECT_FALSE(WriteWholeFile(dir_, "x"));
}

TEST_F(PathsWin, ReadWholeFileBesideAWriterAndItsFailures) {
    // Larger than one read, and still open for appending elsewhere, as a log is.
    std::string big(200000, 'x');
    // 200000 bytes plus "end" gives 200003 bytes, so a read that stops early would lose the end
    // marker.
    big += "end";
    ASSERT_TRUE(WriteWholeFile(Path(L"big"), big));
    // The writer holds append access with full sharing. ReadWholeFile succeeds only if its own
    // open admits such a writer.
    UniqueHandle writer(CreateFileW(Path(L"big").c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    ASSERT_TRUE(writer.valid());
    // Starting from "stale" shows that the result replaces the buffer rather than adding to it.
    std::string bytes = "stale";
    EXPECT_TRUE(ReadWholeFile(Path(L"big"), bytes));
    EXPECT_EQ(bytes, big);
    ASSERT_TRUE(WriteWholeFile(Path(L"empty"), ""));
    EXPECT_TRUE(ReadWholeFile(Path(L"empty"), bytes));
    EXPECT_EQ(bytes, "");
    bytes = "stale";
    std::wstring error;
    EXPECT_FALSE(ReadWholeFile(Path(L"missing"), bytes, &error));
    EXPECT_EQ(error, Win32ErrorText(ERROR_FILE_NOT_FOUND));
    // On failure the buffer is cleared as well as the error being set.
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(ReadWholeFile(dir_, bytes));
}

// The limits and the sharing of the one reader: what each kind of file needs.
TEST_F(PathsWin, ReadFileBytesKeepsToItsLimitAndItsSharing) {
    // In these rows a limit of 0 means no limit, and a limit equal to the size is within it.
    // Refuse fails and reads nothing, Head keeps the first limit bytes and Tail the last ones.
    // Tail on a file within its limit reads the whole file.
    ASSERT_TRUE(WriteWholeFile(Path(L"ten"), "0123456789"));
    struct Case {
        const char* what;
        uint64_t limit;
        OverLimit over;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"no limit", 0, OverLimit::Refuse, true, "0123456789"},
        {"within the limit", 10, OverLimit::Refuse, true, "0123456789"},
        {"refused unread", 9, OverLimit::Refuse, false, ""},
        {"head", 4, OverLimit::Head, true, "0123"},
        {"tail", 4, OverLimit::Tail, true, "6789"},
        {"tail of a file within the limit", 64, OverLimit::Tail, true, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileRead how;
        how.limit = c.limit;
        how.over = c.over;
        std::string bytes = "stale";
        std::wstring error;
        EXPECT_EQ(ReadFileBytes(Path(L"ten"), how, bytes, &error), c.ok);
        EXPECT_EQ(bytes, c.bytes);
        if (!c.ok) {
            // This is the same text that TooLargeText(10, 9) produces.
            EXPECT_EQ(error, L"文件有 10 字节，超过 9 字节 上限，未读取");
        }
    }

    // A log held by its writer with delete sharing, as the logger holds it, may be moved by a rotation
    // while it is read; a reader that refuses writers cannot open it at all.
    UniqueHandle logger(CreateFileW(Path(L"ten").c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    ASSERT_TRUE(logger.valid());
    FileRead readers;
    readers.sharing = ReadSharing::Readers;
    std::string bytes;
    // Readers sharing cannot open the file while the logger holds write access, but Writers
    // sharing can.
    EXPECT_FALSE(ReadFileBytes(Path(L"ten"), readers, bytes));
    FileRead writers;
    writers.sharing = ReadSharing::Writers;
    EXPECT_TRUE(ReadFileBytes(Path(L"ten"), writers, bytes));
    UniqueHandle reader(CreateFileW(Path(L"ten").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    ASSERT_TRUE(reader.valid());
    // A raw reader opened with read, write and delete sharing does not block the rename, even
    // while the logger's handle is also open.
    EXPECT_TRUE(MoveFileExW(Path(L"ten").c_str(), Path(L"ten.1").c_str(), MOVEFILE_REPLACE_EXISTING));
}

// The size is always printed in plain bytes. The limit is printed in MiB when it is 8388608 (8 ×
// 1048576), in KiB when it is 65536 (64 × 1024), and in bytes otherwise, as for 9.
TEST(TooLargeText, NamesTheSizeAndTheLimit) {
    EXPECT_EQ(TooLargeText(8388609, 8388608), L"文件有 8388609 字节，超过 8 MiB 上限，未读取");
    EXPECT_EQ(TooLargeText(70000, 65536), L"文件有 70000 字节，超过 64 KiB 上限，未读取");
    EXPECT_EQ(TooLargeText(10, 9), L"文件有 10 字节，超过 9 字节 上限，未读取");
}

// Each helper hands on the cause of a real fault, the failing call's code with the system's text,
// and leaves the error alone when it succeeds.
TEST_F(PathsWin, FailuresCarryTheWin32Cause) {
    ASSERT_TRUE(WriteWholeFile(Path(L"held"), "old"));
    ASSERT_TRUE(WriteWholeFile(Path(L"file"), "x"));
    UniqueHandle held(CreateFileW(Path(L"held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    std::string bytes;
    struct Case {
        const char* name;
        std::function<bool(std::wstring*)> call;
        DWORD code;
    };
    const Case cases[] = {
        {"write a file held without sharing", [&](std::wstring* e) { return WriteWholeFile(Path(L"held"), "new", e); },
         ERROR_SHARING_VIOLATION},
        {"write text onto a directory", [&](std::wstring* e) { return WriteTextFile(dir_, L"x", true, e); },
         ERROR_ACCESS_DENIED},
        {"write into a missing folder",
         [&](std::wstring* e) { return WriteTextFile(Path(L"missing\\f.yml"), L"x", false, e); }, ERROR_PATH_NOT_FOUND},
        {"read a file held without sharing", [&](std::wstring* e) { return ReadWholeFile(Path(L"held"), bytes, e); },
         ERROR_SHARING_VIOLATION},
        {"read a directory", [&](std::wstring* e) { return ReadWholeFile(dir_, bytes, e); }, ERROR_ACCESS_DENIED},
        {"a folder where a file is", [&](std::wstring* e) { return CreateDirectories(Path(L"file"), e); },
         ERROR_ALREADY_EXISTS},
        {"a folder below a file", [&](std::wstring* e) { return CreateDirectories(Path(L"file\\a\\b"), e); },
         ERROR_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        // The sentinel shows that each failure overwrites the error.
        std::wstring error = L"untouched";
        EXPECT_FALSE(c.call(&error)) << c.name;
        // The code for the path below a file is ERROR_ALREADY_EXISTS, so the cause reported is the
        // existing file met on the way down.
        EXPECT_EQ(error, Win32ErrorText(c.code)) << c.name;
        // A null error pointer must still give the same failure.
        EXPECT_FALSE(c.call(nullptr)) << c.name;
    }
    held.reset();
    std::wstring error = L"untouched";
    EXPECT_TRUE(WriteWholeFile(Path(L"held"), "new", &error));
    EXPECT_TRUE(ReadWholeFile(Path(L"held"), bytes, &error));
    EXPECT_TRUE(CreateDirectories(Path(L"a\\b"), &error));
    // The successes after the handle is released leave the sentinel as it was.
    EXPECT_EQ(error, L"untouched");
}

// ModulePath is absolute and names an existing file. ExeDir is its directory, and DefaultIniPath
// is mosswarden.ini in that directory.
TEST(ModulePath, NamesThisProgram) {
    std::wstring path = ModulePath();
    EXPECT_TRUE(IsAbsolutePath(path));
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(ExeDir(), DirectoryOf(path));
    EXPECT_EQ(DefaultIniPath(), ExeDir() + L"\\mosswarden.ini");
}

}  // namespace
}  // namespace mw
