// Path rules: directory of a path, absolute and full paths, roots and parents, joining, the growing module-name buffer.
#include "base/paths.h"
#include "base/text.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// Rows pin the joining rule: a backslash goes between base and path unless the base already ends
// in either separator. A path with a drive or a double-backslash prefix replaces the base. A path
// led by one separator is still appended after an added backslash, so C:\app + \x gives C:\app\\x.
// An empty base yields the path and an empty path yields the base, and ".." is kept as written.
TEST(JoinPath, Table) {
    struct Case {
        const wchar_t* base;
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\app", L"logs", L"C:\\app\\logs"},   {L"C:\\app\\", L"logs", L"C:\\app\\logs"},
        {L"C:\\app/", L"logs", L"C:\\app/logs"},   {L"C:\\app", L"D:\\x", L"D:\\x"},
        {L"C:\\app", L"\\\\srv\\s", L"\\\\srv\\s"}, {L"C:\\app", L"\\x", L"C:\\app\\\\x"},
        {L"C:\\app", L"/x", L"C:\\app\\/x"},       {L"", L"logs", L"logs"},
        {L"C:\\app", L"", L"C:\\app"},             {L"C:\\app", L"..\\x", L"C:\\app\\..\\x"},
    };
    // Streaming both halves makes a failing row name its own inputs.
    for (const Case& c : cases) EXPECT_EQ(JoinPath(c.base, c.path), c.expected) << c.base << L" + " << c.path;
}

// A drive letter with its colon counts as absolute even with nothing after it, and so does a
// leading double backslash. A bare letter, a forward-slash root, a single-backslash root and the
// empty string do not.
TEST(IsAbsolutePath, Table) {
    EXPECT_TRUE(IsAbsolutePath(L"C:"));
    EXPECT_TRUE(IsAbsolutePath(L"c:\\x"));
    EXPECT_TRUE(IsAbsolutePath(L"\\\\srv"));
    EXPECT_FALSE(IsAbsolutePath(L"C"));
    EXPECT_FALSE(IsAbsolutePath(L"/x/y"));
    EXPECT_FALSE(IsAbsolutePath(L"\\x"));
    EXPECT_FALSE(IsAbsolutePath(L""));
}

TEST(DirectoryOf, Table) {
    EXPECT_EQ(DirectoryOf(L"mosswarden.ini"), L".");
    EXPECT_EQ(DirectoryOf(L"C:/a/b.ini"), L"C:/a");
    EXPECT_EQ(DirectoryOf(L"C:\\a\\b\\"), L"C:\\a\\b");
    EXPECT_EQ(DirectoryOf(L"C:\\a/b\\c.ini"), L"C:\\a/b");
}

// Behaves like GetModuleFileNameW for a name of the given length.
uint32_t FakeModuleName(size_t length, wchar_t* buffer, uint32_t capacity, std::vector<uint32_t>* seen) {
    // Each buffer size offered is recorded so the test can check the growth sequence.
    seen->push_back(capacity);
    // "C:\" plus length-3 letters makes the name exactly length characters long, so length must be
    // at least 3.
    std::wstring name = L"C:\\" + std::wstring(length - 3, L'd');
    // When the name does not fit with its terminator, the buffer is filled with a truncated,
    // terminated copy and capacity is returned. For example, length 300 at capacity 260 returns
    // 260.
    if (name.size() >= capacity) {
        std::copy(name.begin(), name.begin() + capacity - 1, buffer);
        buffer[capacity - 1] = L'\0';
        return capacity;
    }
    std::copy(name.begin(), name.end(), buffer);
    // When the name fits, the count excludes the terminator: length 100 at capacity 260 returns
    // 100.
    return static_cast<uint32_t>(name.size());
}

// The sizes expected below show ReadGrowingName starting at 260 and doubling each time it retries.
// After a try at 16640 it gives up and returns empty.
TEST(ReadGrowingName, ReturnsLongNamesWholeAndGivesUpPast16640) {
    std::vector<uint32_t> seen;
    auto query = [&](size_t length) {
        seen.clear();
        return ReadGrowingName(
            [&](wchar_t* b, uint32_t c) { return FakeModuleName(length, b, c, &seen); });
    };
    EXPECT_EQ(query(100).size(), 100u);
    // A 100-character name fits on the first call.
    EXPECT_EQ(seen, std::vector<uint32_t>{260});
    EXPECT_EQ(query(300).size(), 300u);
    EXPECT_EQ(query(259).size(), 259u);
    // A 259-character name fits exactly in 260, yet the expected sizes show a second call at 520.
    // A result of capacity minus one is therefore retried as possibly truncated.
    EXPECT_EQ(seen, (std::vector<uint32_t>{260, 520}));
    EXPECT_EQ(query(16000).size(), 16000u);
    EXPECT_EQ(query(20000), L"");
    // 20000 characters fail at every size from 260 through 16640, seven calls in all, and the
    // result is empty rather than truncated.
    EXPECT_EQ(seen, (std::vector<uint32_t>{260, 520, 1040, 2080, 4160, 8320, 16640}));
    // A call that returns 0 yields an empty name.
    EXPECT_EQ(ReadGrowingName([](wchar_t*, uint32_t) -> uint32_t { return 0; }), L"");
}

}  // namespace
}  // namespace mw

namespace mw {

// A full path has a drive plus a separator, or a server plus a share. "C:" and "C:site.ini" are
// not full, and neither is a server with no share. Roots are C:\, C:, and \\srv\share with or
// without a trailing backslash. ParentFolder is empty for roots and for paths that are not full,
// and drops a trailing separator before cutting. A parent that is itself a root keeps its
// backslash, as C:\site.ini gives C:\.
TEST(FullPathRules, RootsParentsAndNamesBelowAFolder) {
    const struct {
        const wchar_t* path;
        bool full;
        bool root;
        const wchar_t* parent;
    } cases[] = {
        {L"C:\\mosswarden\\mosswarden.ini", true, false, L"C:\\mosswarden"},
        {L"C:\\mosswarden\\", true, false, L"C:\\"},
        {L"C:\\site.ini", true, false, L"C:\\"},
        {L"c:/a/b", true, false, L"c:/a"},
        {L"C:\\", true, true, L""},
        {L"C:", false, true, L""},
        {L"C:site.ini", false, false, L""},  // the current folder of drive C
        {L"\\site.ini", false, false, L""},
        {L"site.ini", false, false, L""},
        {L"\\\\srv\\share\\conf\\site.ini", true, false, L"\\\\srv\\share\\conf"},
        {L"\\\\srv\\share\\site.ini", true, false, L"\\\\srv\\share\\"},
        {L"\\\\srv\\share\\", true, true, L""},
        {L"\\\\srv\\share", true, true, L""},
        {L"\\\\srv", false, false, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFullPath(c.path), c.full) << WideToUtf8(c.path);
        EXPECT_EQ(IsDriveRoot(c.path), c.root) << WideToUtf8(c.path);
        EXPECT_EQ(ParentFolder(c.path), c.parent) << WideToUtf8(c.path);
    }
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* first;
    } below[] = {
        {L"C:\\m\\logs\\mosswarden-service.log", L"C:\\m", L"logs"},
        {L"c:/M/mosswarden.ini", L"C:\\m\\", L"mosswarden.ini"},
        {L"C:\\m", L"C:\\m", L""},
        {L"C:\\mx\\a.ini", L"C:\\m", L""},  // a sibling that starts with the same letters
        {L"D:\\m\\a.ini", L"C:\\m", L""},
        {L"C:\\a.ini", L"C:\\", L"a.ini"},
    };
    for (const auto& c : below) {
        EXPECT_EQ(FirstNameUnder(c.path, c.folder), c.first) << WideToUtf8(c.path);
        // IsInside must agree with a non-empty FirstNameUnder, so a folder is not inside itself.
        EXPECT_EQ(IsInside(c.path, c.folder), *c.first != 0) << WideToUtf8(c.path);
    }
}

}  // namespace mw
