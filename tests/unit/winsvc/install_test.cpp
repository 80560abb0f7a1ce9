// The summary an install prints about the configured tunnel, and the autostart command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsvc/install.h"

namespace mw {

using Lines = std::vector<std::wstring>;

// AutostartValueName gives the INI beside the program the plain value name, unless that name
// already points to an INI in another folder. Any other INI gets the plain name followed by its
// path in parentheses. An existing value whose path matches the INI, ignoring case and slash
// direction, is reused with its name exactly as stored.
TEST(AutostartValueNameTest, OneValuePerIniTheDefaultKeepsItsName) {
    const std::wstring here = L"C:\\m\\mosswarden.ini";
    const std::wstring site = L"D:\\conf\\site.ini";
    const std::vector<AutostartValue> none;
    const std::vector<AutostartValue> otherHasPlain = {{L"mosswarden", L"C:\\other\\mosswarden.ini"}};
    const std::vector<AutostartValue> legacySite = {{L"MOSSWARDEN", L"d:/conf/SITE.ini"}};
    const struct {
        const char* what;
        const std::vector<AutostartValue>& existing;
        std::wstring ini;
        bool beside;
        std::wstring name;
    } cases[] = {
        {"the INI beside the program", none, here, true, L"mosswarden"},
        {"another INI", none, site, false, L"mosswarden (D:\\conf\\site.ini)"},
        {"the plain name belongs to another folder", otherHasPlain, here, true, L"mosswarden (C:\\m\\mosswarden.ini)"},
        {"an existing value of this INI is reused", legacySite, site, false, L"MOSSWARDEN"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutostartValueName(c.existing, c.ini, c.beside), c.name) << c.what;

    // IsAutostartValueName accepts the plain name in any case, and the plain name followed by a
    // space and a parenthesised path. Other suffixes, other names and the empty name are rejected.
    for (const wchar_t* name : {L"mosswarden", L"MossWarden", L"mosswarden (D:\\a.ini)"}) {
        EXPECT_TRUE(IsAutostartValueName(name)) << name;
    }
    for (const wchar_t* name : {L"mosswarden2", L"mosswarden(x)", L"other", L""}) EXPECT_FALSE(IsAutostartValueName(name)) << name;
}

// InstallSummaryLines reports the token's length in token mode, 160 here, rather than the token
// itself. An empty token gives three reminder lines naming the INI. Config mode names the tunnel
// id when set, otherwise the credentials path, and counts the routes. Zero routes adds a warning
// that all traffic will get the fallback 404.
TEST(InstallSummaryTest, DescribesEachTunnelMode) {
    const std::wstring ini = L"C:\\moss\\mosswarden.ini";
    Config tokenSet;
    tokenSet.tunnel.token = std::wstring(160, L'k');
    Config tokenEmpty;
    Config configNoRoutes;
    configNoRoutes.tunnel.mode = TunnelMode::Config;
    configNoRoutes.tunnel.credentials = L"C:\\moss\\cred.json";
    Config configRoutes;
    configRoutes.tunnel.mode = TunnelMode::Config;
    configRoutes.tunnel.tunnel_id = L"6ff42ae2";
    configRoutes.tunnel.credentials = L"C:\\moss\\cred.json";
    configRoutes.routes.resize(2);

    const struct {
        const char* what;
        const Config& config;
        Lines expected;
    } cases[] = {
        {"token set", tokenSet, {L"token 已配置，长度 160"}},
        {"token empty",
         tokenEmpty,
         {L"提醒: [tunnel] token 还是空的。",
          L"      到 Zero Trust -> Networks -> Tunnels -> Create tunnel 拿 token，填进 C:\\moss\\mosswarden.ini",
          L"      填完保存即可，守护进程会自动重启 cloudflared，不用重启服务。"}},
        {"config without routes names the credentials",
         configNoRoutes,
         {L"config 模式：隧道 C:\\moss\\cred.json，路由 0 条",
          L"提醒: [routes] 是空的，config.yml 里只有 404 兜底，流量进来会全是 404。"}},
        {"config with routes names the tunnel id", configRoutes, {L"config 模式：隧道 6ff42ae2，路由 2 条"}},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallSummaryLines(c.config, ini), c.expected) << c.what;
}

// LeftInPlaceLines returns nothing when no path is set. Otherwise it returns a heading plus one
// indented line per set path, in the order INI, connector, config.yml, log folder. The INI line is
// labelled as the config file and also says it holds the token when iniHasToken is set; the log
// folder is labelled as logs.
TEST(LeftInPlaceLinesTest, ListsOnlyWhatIsThereAndWarnsOfTheToken) {
    EXPECT_TRUE(LeftInPlaceLines(LeftInPlace{}).empty());
    LeftInPlace all;
    all.ini = L"C:\\m\\mosswarden.ini";
    all.iniHasToken = true;
    all.connector = L"C:\\m\\cloudflared.exe";
    all.configYml = L"C:\\m\\config.yml";
    all.logDir = L"C:\\m\\logs";
    EXPECT_EQ(LeftInPlaceLines(all), (std::vector<std::wstring>{
                                         L"以下文件未删除（不再需要请手动删除）：",
                                         L"  C:\\m\\mosswarden.ini（配置文件，含隧道 token）",
                                         L"  C:\\m\\cloudflared.exe",
                                         L"  C:\\m\\config.yml",
                                         L"  C:\\m\\logs（日志）",
                                     }));
    LeftInPlace iniOnly;
    iniOnly.ini = all.ini;
    EXPECT_EQ(LeftInPlaceLines(iniOnly), (std::vector<std::wstring>{L"以下文件未删除（不再需要请手动删除）：",
                                                                     L"  C:\\m\\mosswarden.ini（配置文件）"}));
}

// AutostartCommandLine always quotes the executable and adds --daemon, and --ini with a quoted
// path only when an INI is passed. IniArgument returns empty when the INI matches the default one,
// ignoring case and slash direction, and the INI as given otherwise.
TEST(AutostartCommandLineTest, QuotesThePathAndAddsDaemonAndAnIniOtherThanTheDefault) {
    EXPECT_EQ(AutostartCommandLine(L"C:\\Program Files\\m w\\mosswarden.exe"),
              L"\"C:\\Program Files\\m w\\mosswarden.exe\" --daemon");
    EXPECT_EQ(AutostartCommandLine(L"C:\\m\\mosswarden.exe", L"D:\\conf dir\\site.ini"),
              L"\"C:\\m\\mosswarden.exe\" --daemon --ini \"D:\\conf dir\\site.ini\"");
    EXPECT_EQ(IniArgument(L"c:/M/MossWarden.ini", L"C:\\m\\mosswarden.ini"), L"");
    EXPECT_EQ(IniArgument(L"D:\\conf\\site.ini", L"C:\\m\\mosswarden.ini"), L"D:\\conf\\site.ini");
}

// SetIniValue matches section and key case-insensitively and skips commented lines. It rewrites
// the whole line as key=value, dropping the old spacing and trailing comment. In a repeated
// section it edits the copy that holds the key. Without the key it inserts it right after the
// first matching header, and without the section it appends a header and the key. New lines take
// the file's line ending, CRLF for an empty file, and a last line without an ending gets one
// first.
TEST(SetIniValueTest, ReplacesAddsOrAppendsTheKeyKeepingLineEnds) {
    const struct {
        const char* what;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {"replaces the key of the section", L"[cloudflared]\r\ntoken=x\r\n[Tunnel]\r\n; token=c\r\n TOKEN = old ;n\r\nmode=token\r\n",
         L"[cloudflared]\r\ntoken=x\r\n[Tunnel]\r\n; token=c\r\ntoken=NEW\r\nmode=token\r\n"},
        {"replaces the line the reader takes, in a repeated section too", L"[tunnel]\nmode=token\n[tunnel]\ntoken=later\n",
         L"[tunnel]\nmode=token\n[tunnel]\ntoken=NEW\n"},
        {"adds it after the first header", L"[tunnel]\nmode=token\n[x]\ntoken=other\n",
         L"[tunnel]\ntoken=NEW\nmode=token\n[x]\ntoken=other\n"},
        {"header on the last line without an end", L"a=1\r\n[tunnel]", L"a=1\r\n[tunnel]\r\ntoken=NEW\r\n"},
        {"appends the section", L"[supervisor]\r\nrestart_delay=1", L"[supervisor]\r\nrestart_delay=1\r\n[tunnel]\r\ntoken=NEW\r\n"},
        {"empty file", L"", L"[tunnel]\r\ntoken=NEW\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(SetIniValue(c.before, L"tunnel", L"token", L"NEW"), c.after) << c.what;
}

// TokenFromFileText skips a leading BOM and blank lines, trims whitespace around the first
// non-blank line and ignores later lines. Text with only a BOM or whitespace returns false.
TEST(TokenFromFileTextTest, TakesTheFirstNonBlankLine) {
    std::wstring token;
    EXPECT_TRUE(TokenFromFileText(L"\xFEFF\r\n  eyJhIjoi \r\nsecond\r\n", &token));
    EXPECT_EQ(token, L"eyJhIjoi");
    EXPECT_TRUE(TokenFromFileText(L"eyJ", &token));
    EXPECT_EQ(token, L"eyJ");
    for (const wchar_t* empty : {L"", L"\r\n \t\r\n", L"\xFEFF"}) EXPECT_FALSE(TokenFromFileText(empty, &token));
}

// LastLogError returns the message of the last line whose level right after the timestamp is
// [ERROR], with timestamp and level removed. It returns empty when there is no such line or no
// lines at all.
TEST(InstallTextsTest, TheServiceLogsLastErrorTheTokenIniAndTheTokenFileWarning) {
    EXPECT_EQ(LastLogError({L"2024-05-01 10:00:00.000 [ERROR] 旧的错误", L"2024-05-01 10:00:01.000 [ERROR] 已有 mosswarden 在守护 C:\\m\\mosswarden.ini（PID 4）",
                            L"2024-05-01 10:00:01.001 [INFO] mosswarden 已退出"}),
              L"已有 mosswarden 在守护 C:\\m\\mosswarden.ini（PID 4）");
    // The level stands after the time; a connector line that says "[ERROR]" is not one.
    EXPECT_EQ(LastLogError({L"2024-05-01 10:00:00.000 [WARN] 只是警告", L"2024-05-01 10:00:00.500 [CFD] x [ERROR] y"}), L"");
    EXPECT_EQ(LastLogError({}), L"");
    // With true, the descriptor sets BA as owner and grants full access to SY and BA only. With
    // false, it sets no owner and also grants full access to the given SID.
    EXPECT_EQ(TokenIniSddl(true, L"S-1-5-21-1-2-3-1001"), L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
    EXPECT_EQ(TokenIniSddl(false, L"S-1-5-21-1-2-3-1001"), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)");
    // The warning names the non-administrator groups that have entries in the file's descriptor,
    // BU and AU here, and asks for the file to be deleted. A descriptor whose only other trustee
    // is the given SID yields no warning.
    EXPECT_EQ(TokenFileWarning(L"C:\\deploy\\token.txt", L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1200a9;;;AU)", L""),
              L"警告: token 文件 C:\\deploy\\token.txt 可被非管理员读取（BU, AU）；token 已写进配置，请删除这个文件");
    EXPECT_EQ(TokenFileWarning(L"C:\\deploy\\token.txt", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-9)", L"S-1-5-21-9"), L"");
}

}  // namespace mw
