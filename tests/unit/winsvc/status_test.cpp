// Cutting the end of a log file into its last non-blank lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsvc/status.h"

namespace mw {

using Lines = std::vector<std::wstring>;

// Tests that SplitLogTail decodes UTF-8 log bytes, trims each line, drops blank lines and keeps
// the last maxLines in file order, and that NewestLog picks the entry with the greatest second
// value, or the fallback path when there are none.
TEST(SplitLogTailTest, KeepsTheLastNonBlankTrimmedLines) {
    // For example, "1\n2\n\n\n3\n\n" has three non-blank lines, so maxLines 2 keeps "2" and "3".
    const struct {
        const char* what;
        std::string bytes;
        int32_t maxLines;
        Lines expected;
    } cases[] = {
        {"empty", "", 12, {}},
        {"blank lines only", "\r\n \r\n\t\n", 12, {}},
        {"CR LF and surrounding blanks", "  a \r\n\r\nb\r\n", 12, {L"a", L"b"}},
        {"ideographic spaces", "\xE3\x80\x80x\xE3\x80\x80\n", 12, {L"x"}},
        {"last line without line end", "a\nb", 12, {L"a", L"b"}},
        {"blank lines do not count", "1\n2\n\n\n3\n\n", 2, {L"2", L"3"}},
        {"zero lines wanted", "a\nb\n", 0, {}},
        {"Chinese text", "\xE6\x97\xA5\xE5\xBF\x97\r\n", 12, {L"\u65E5\u5FD7"}},
        {"cut sequence at the start", "\xBF\x97tail\nnext\n", 12, {L"\uFFFD\uFFFDtail", L"next"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLogTail(c.bytes, c.maxLines), c.expected) << c.what;
}

TEST(SplitLogTailTest, KeepsTwelveOfManyOldestFirst) {
    std::string bytes;
    for (int i = 1; i <= 100; ++i) bytes += "line " + std::to_string(i) + "\r\n\r\n";
    Lines tail = SplitLogTail(bytes, 12);
    ASSERT_EQ(tail.size(), 12u);
    EXPECT_EQ(tail.front(), L"line 89");
    EXPECT_EQ(tail.back(), L"line 100");
}

TEST(NewestLog, TheFileWrittenLast) {
    EXPECT_EQ(NewestLog({}, L"C:\\logs\\today.log"), L"C:\\logs\\today.log");
    // With entries present, the fallback "x" goes unused, and 9 beats both 5 and the later-listed
    // 7.
    EXPECT_EQ(NewestLog({{L"service.log", 5}, {L"mosswarden-20261210.log", 9}, {L"mosswarden-20261211.log", 7}},
                        L"x"),
              L"mosswarden-20261210.log");
}

}  // namespace mw
