// The command line: command word folding and the "--ini" scan.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace mw {
namespace {

// The rows fix these rules. No arguments give the word "install". The command word is lowercased
// only for ASCII letters, so "ÄRUN" becomes "Ärun". "--ini" is matched without case and takes the
// next argument. A trailing "--ini" with no value keeps the default path. The first "--ini" wins
// over later ones. A leading "--ini" becomes the command word itself, yet its path is still taken.
TEST(ParseCommandLine, Table) {
    const std::wstring def = L"C:\\app\\mosswarden.ini";
    struct Case {
        std::vector<std::wstring> args;
        std::wstring word;
        std::wstring ini;
    } cases[] = {
        {{}, L"install", def},
        {{L"INSTALL"}, L"install", def},
        {{L"--Status"}, L"--status", def},
        {{L"-H"}, L"-h", def},
        {{L"/?"}, L"/?", def},
        {{L"run", L"--ini", L"D:\\x.ini"}, L"run", L"D:\\x.ini"},
        {{L"run", L"--INI", L"D:\\x.ini"}, L"run", L"D:\\x.ini"},
        {{L"run", L"--ini"}, L"run", def},
        {{L"run", L"--ini", L"a.ini", L"--ini", L"b.ini"}, L"run", L"a.ini"},
        {{L"--ini", L"D:\\x.ini", L"run"}, L"--ini", L"D:\\x.ini"},
        {{L"ÄRUN"}, L"Ärun", def},
    };
    for (const Case& c : cases) {
        CommandLine line = ParseCommandLine(c.args, def);
        EXPECT_EQ(line.word, c.word);
        EXPECT_EQ(line.iniPath, c.ini) << c.word;
        // iniGiven is expected exactly when the path differs from def. A row that named def itself
        // after "--ini" would therefore be expected as not given.
        EXPECT_EQ(line.iniGiven, c.ini != def) << c.word;
        // The original argument list comes back unchanged and unfolded, whatever was lowercased
        // for the word.
        EXPECT_EQ(line.args, c.args);
    }
}

// Option names match without case. The argument after "--ini" is consumed as a path even when it
// looks like an option, so that row's "--quiet" leaves quiet false. "--token-file" with nothing
// after it is the only failing row. adopt defaults to false, so rows without a fifth value expect
// it unset.
TEST(ParseInstallOptions, Table) {
    struct Case {
        std::vector<std::wstring> args;
        bool ok;
        bool quiet;
        std::wstring tokenFile;
        bool adopt = false;
    } cases[] = {
        {{L"install"}, true, false, L""},
        {{L"install", L"--QUIET"}, true, true, L""},
        {{L"install", L"--token-file", L"t.txt", L"--quiet"}, true, true, L"t.txt"},
        // A path that looks like an option is still the INI path.
        {{L"install", L"--ini", L"--quiet", L"--Token-File", L"D:\\t"}, true, false, L"D:\\t"},
        {{L"install", L"--token-file"}, false, false, L""},
        {{L"install", L"--Adopt-Files", L"--quiet"}, true, true, L"", true},
    };
    for (const Case& c : cases) {
        InstallOptions options;
        std::wstring error;
        // The fields and the error are checked on failure too. The failing row expects options
        // left at their defaults and exactly one error text, and success must leave the error
        // empty.
        EXPECT_EQ(ParseInstallOptions(c.args, &options, &error), c.ok);
        EXPECT_EQ(options.quiet, c.quiet);
        EXPECT_EQ(options.tokenFile, c.tokenFile);
        EXPECT_EQ(options.adoptFiles, c.adopt);
        EXPECT_EQ(error, c.ok ? L"" : L"--token-file 后面要跟 token 文件的路径");
    }
}

// The last of the 37 lines, at index 36, names the default INI path that was passed in.
TEST(UsageLines, ThirtySevenLinesEndingWithDefaultPath) {
    std::vector<std::wstring> lines = UsageLines(L"C:\\app\\mosswarden.ini");
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines[36], L"默认配置文件: C:\\app\\mosswarden.ini");
}

}  // namespace
}  // namespace mw
