// Environment block merging and output line splitting of the child process runner.
#include "base/process_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mw {
namespace {

// N - 1 drops only the literal's own terminator and keeps the NULs written inside it. L"A=1\0\0"
// has N = 6 and gives 5 characters that end in two NULs.
template <size_t N>
std::wstring Block(const wchar_t (&literal)[N]) {
    return std::wstring(literal, N - 1);
}

// Inherited entries whose names match an extra name, ignoring case, are removed, and the extra
// pair is appended at the end. Entries that begin with '=' are kept and never matched. Among
// extras with the same name the later one wins, with its spelling and position. Pairs with an
// empty name, an '=' in the name or a NUL in the value are skipped, while empty values are kept.
// Every result ends in a double NUL, even when it has no entries.
TEST(MergeEnvironmentBlock, ReplacesInheritedNamesCaseInsensitivelyAndEndsWithDoubleNul) {
    struct Case {
        const char* what;
        std::wstring inherited;  // empty: no inherited block at all
        EnvironmentList extra;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {"nothing at all", L"", {}, Block(L"\0\0")},
        {"inherited only", Block(L"A=1\0=C:=C:\\x\0\0"), {}, Block(L"A=1\0=C:=C:\\x\0\0")},
        {"appended after", Block(L"A=1\0\0"), {{L"TUNNEL_TOKEN", L"new"}}, Block(L"A=1\0TUNNEL_TOKEN=new\0\0")},
        {"stale token replaced", Block(L"A=1\0tunnel_Token=old\0Path=p\0\0"), {{L"TUNNEL_TOKEN", L"new"}},
         Block(L"A=1\0Path=p\0TUNNEL_TOKEN=new\0\0")},
        {"drive entries are not matched by their empty name", Block(L"=C:=C:\\x\0\0"), {{L"C:", L"v"}},
         Block(L"=C:=C:\\x\0C:=v\0\0")},
        {"later pair of a name wins", L"", {{L"X", L"1"}, {L"Y", L"2"}, {L"x", L"3"}}, Block(L"Y=2\0x=3\0\0")},
        {"unsafe pairs are skipped", L"", {{L"", L"v"}, {L"A=B", L"v"}, {L"N", std::wstring(L"a\0b", 3)}},
         Block(L"\0\0")},
        {"empty value kept", L"", {{L"E", L""}}, Block(L"E=\0\0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty table string stands for no inherited block, which is passed as a null pointer.
        const wchar_t* inherited = c.inherited.empty() ? nullptr : c.inherited.c_str();
        EXPECT_EQ(MergeEnvironmentBlock(inherited, c.extra), c.expected);
    }
}

// Each string is fed as its own read to one splitter, and Finish then flushes whatever has no LF
// yet.
std::vector<std::wstring> Split(const std::vector<std::string>& reads) {
    std::vector<std::wstring> lines;
    LineHandler collect = [&lines](const std::wstring& line) { lines.push_back(line); };
    OutputLineSplitter splitter;
    for (const std::string& bytes : reads) splitter.Feed(bytes.data(), bytes.size(), collect);
    splitter.Finish(collect);
    return lines;
}

// Lines end at LF, and terminated lines lose trailing CRs and spaces. Lines left blank after
// trimming are skipped. A remainder flushed by Finish is not trimmed. UTF-8 is decoded across read
// boundaries, and an invalid byte becomes U+FFFD. More than 65536 buffered bytes without an LF are
// dropped for one cut mark, and the rest of the line follows it. The check is made per read, so
// 60000 bytes plus 6000 bytes with the LF in the second read keep all 66000 characters.
TEST(OutputLineSplitter, CutsTrimsAndDecodesLines) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::wstring> expected;
    };
    const std::vector<Case> cases = {
        {"empty line skipped, trailing CR and spaces trimmed", {"a\r\n\r\nb  \r\n"}, {L"a", L"b"}},
        {"mixed trailing CR and space", {"c \r \r\n"}, {L"c"}},
        {"only blank lines", {"\n\n \r\n"}, {}},
        {"unterminated remainder delivered untrimmed", {"x \r"}, {L"x \r"}},
        {"bare CR inside a line stays", {"a\rb\n"}, {L"a\rb"}},
        {"line split across reads", {"ab", "c\nd", "e\n"}, {L"abc", L"de"}},
        {"leading spaces kept", {"  in\n"}, {L"  in"}},
        {"Chinese UTF-8", {"\xE9\x9A\xA7\xE9\x81\x93\xE5\xB7\xB2\xE6\xB3\xA8\xE5\x86\x8C\n"}, {L"隧道已注册"}},
        {"UTF-8 character split across reads", {"\xE9\x9A", "\xA7\n"}, {L"隧"}},
        {"invalid byte becomes U+FFFD", {"a\xFF" "b\n"}, {L"a\uFFFDb"}},
        {"exactly 64 KiB without LF is kept", {std::string(65536, 'x'), "\n"}, {std::wstring(65536, L'x')}},
        {"over 64 KiB without LF is dropped, the line's end follows the cut mark", {std::string(65537, 'x'), "tail\n"},
         {L"…(截断)tail"}},
        {"a cut right before the LF still shows the mark", {std::string(65537, 'x'), "\r\nnext\n"},
         {L"…(截断)", L"next"}},
        {"a cut line that never ends is marked at the finish", {std::string(65537, 'x'), "tail"},
         {L"…(截断)tail"}},
        {"one mark however many pieces were dropped", {std::string(70000, 'x'), std::string(70000, 'x'), "tail\n", "after\n"},
         {L"…(截断)tail", L"after"}},
        {"a line whose LF arrives in the read that crosses the limit is kept",
         {std::string(60000, 'x'), std::string(6000, 'x') + "\n"},
         {std::wstring(66000, L'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Split(c.reads), c.expected);
    }
}

TEST(OutputLineSplitter, EmptyHandlerDropsLines) {
    OutputLineSplitter splitter;
    // Feeding and finishing with an empty handler must not fail, and the lines are simply dropped.
    splitter.Feed("a\nb", 3, LineHandler());
    splitter.Finish(LineHandler());
    std::vector<std::wstring> lines;
    // This second Finish delivers nothing, so the earlier Finish already used up the "b"
    // remainder.
    splitter.Finish([&lines](const std::wstring& line) { lines.push_back(line); });
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace mw
