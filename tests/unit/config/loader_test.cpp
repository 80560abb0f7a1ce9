// Key mapping, clamps, mode fallback, path resolution and route enumeration of the loader.
#include "config/loader.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "config/default_ini.h"

namespace mw {
namespace {

Config Load(const std::wstring& text, const std::wstring& iniPath = L"C:\\app\\mosswarden.ini") {
    std::vector<IniEntry> entries;
    ParseIniText(text, entries);
    Config config;
    ApplyIniEntries(entries, iniPath, config);
    return config;
}

TEST(Loader, ModeConfigAloneKeepsEveryOtherDefault) {
    Config config = Load(L"[tunnel]\nmode = Config\n");
    Config expected;
    expected.tunnel.mode = TunnelMode::Config;
    expected.tunnel.config_file = L"C:\\app\\config.yml";
    expected.supervisor.log_dir = L"C:\\app\\logs";
    expected.ini_path = L"C:\\app\\mosswarden.ini";
    expected.ini_dir = L"C:\\app";
    EXPECT_EQ(config.cloudflared.version, expected.cloudflared.version);
    EXPECT_EQ(config.cloudflared.exe, expected.cloudflared.exe);
    EXPECT_EQ(config.cloudflared.arch, expected.cloudflared.arch);
    EXPECT_EQ(config.cloudflared.timeout, 600);
    EXPECT_EQ(config.cloudflared.chunks, 4);
    EXPECT_EQ(config.cloudflared.stall_timeout, 60);
    EXPECT_EQ(config.cloudflared.progress_interval, 3);
    EXPECT_TRUE(config.cloudflared.reuse);
    EXPECT_FALSE(config.cloudflared.sha_required);
    EXPECT_EQ(config.tunnel.mode, expected.tunnel.mode);
    EXPECT_EQ(config.tunnel.config_file, expected.tunnel.config_file);
    EXPECT_EQ(config.tunnel.credentials, L"");
    EXPECT_TRUE(config.routes.empty());
    EXPECT_EQ(config.supervisor.restart_delay, 5);
    EXPECT_EQ(config.supervisor.max_restart_delay, 300);
    EXPECT_EQ(config.supervisor.log_dir, expected.supervisor.log_dir);
    EXPECT_EQ(config.supervisor.log_rotate_mb, 16);
    EXPECT_EQ(config.supervisor.heartbeat_warn_sec, 180);
    EXPECT_EQ(config.supervisor.stop_timeout, 10);
    EXPECT_EQ(config.supervisor.log_keep_days, 30);
    EXPECT_EQ(config.supervisor.metrics, L"auto");
    EXPECT_EQ(config.ini_path, expected.ini_path);
    EXPECT_EQ(config.ini_dir, expected.ini_dir);
}

TEST(Loader, ClampsAndFallbacks) {
    using Check = std::function<int32_t(const Config&)>;
    const Check chunks = [](const Config& c) { return c.cloudflared.chunks; };
    const Check stall = [](const Config& c) { return c.cloudflared.stall_timeout; };
    const Check progress = [](const Config& c) { return c.cloudflared.progress_interval; };
    const Check timeout = [](const Config& c) { return c.cloudflared.timeout; };
    const Check restart = [](const Config& c) { return c.supervisor.restart_delay; };
    const Check maxRestart = [](const Config& c) { return c.supervisor.max_restart_delay; };
    const Check heartbeat = [](const Config& c) { return c.supervisor.heartbeat_warn_sec; };
    const Check rotate = [](const Config& c) { return c.supervisor.log_rotate_mb; };
    const Check unready = [](const Config& c) { return c.supervisor.unready_restart_sec; };
    const Check stopTimeout = [](const Config& c) { return c.supervisor.stop_timeout; };
    const Check keepDays = [](const Config& c) { return c.supervisor.log_keep_days; };
    struct Case {
        const wchar_t* text;
        Check field;
        int32_t expected;
    } cases[] = {
        {L"[cloudflared]\nchunks=0", chunks, 1},
        {L"[cloudflared]\nchunks=99", chunks, 16},
        {L"[cloudflared]\nchunks=-3", chunks, 1},
        {L"[cloudflared]\nchunks=abc", chunks, 4},
        {L"[cloudflared]\nchunks=16", chunks, 16},
        {L"[cloudflared]\nstall_timeout=5", stall, 10},
        {L"[cloudflared]\nstall_timeout=-1", stall, 10},
        {L"[cloudflared]\nstall_timeout=0", stall, 0},
        {L"[cloudflared]\nprogress_interval=0", progress, 1},
        {L"[cloudflared]\ntimeout=0", timeout, 600},
        {L"[cloudflared]\ntimeout=-4", timeout, 600},
        {L"[cloudflared]\ntimeout=1", timeout, 1},
        {L"[supervisor]\nrestart_delay=0\nmax_restart_delay=0", restart, 1},
        {L"[supervisor]\nrestart_delay=0\nmax_restart_delay=0", maxRestart, 1},
        {L"[supervisor]\nrestart_delay=60\nmax_restart_delay=30", restart, 60},
        {L"[supervisor]\nrestart_delay=60\nmax_restart_delay=30", maxRestart, 60},
        {L"[supervisor]\nrestart_delay=600", maxRestart, 600},
        {L"[supervisor]\nheartbeat_warn_sec=0", heartbeat, 30},
        {L"[supervisor]\nlog_rotate_mb=0", rotate, 0},
        {L"[supervisor]\nlog_rotate_mb=-1", rotate, 16},
        {L"[supervisor]\nunready_restart_sec=0", unready, 0},
        {L"[supervisor]\nunready_restart_sec=5", unready, 30},
        {L"[supervisor]\nunready_restart_sec=-5", unready, 30},
        {L"[supervisor]\nunready_restart_sec=999999", unready, 86400},
        {L"[supervisor]\nunready_restart_sec=120", unready, 120},
        {L"[supervisor]\nunready_restart_sec=x", unready, 300},
        {L"[supervisor]\nstop_timeout=0", stopTimeout, 0},
        {L"[supervisor]\nstop_timeout=-1", stopTimeout, 0},
        {L"[supervisor]\nstop_timeout=60", stopTimeout, 60},
        {L"[supervisor]\nstop_timeout=61", stopTimeout, 60},
        {L"[supervisor]\nstop_timeout=x", stopTimeout, 10},
        {L"[supervisor]\nlog_keep_days=0", keepDays, 0},
        {L"[supervisor]\nlog_keep_days=-7", keepDays, 0},
        {L"[supervisor]\nlog_keep_days=3650", keepDays, 3650},
        {L"[supervisor]\nlog_keep_days=x", keepDays, 30},
        // A key in the wrong section is not seen.
        {L"[supervisor]\nchunks=8", chunks, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.field(Load(c.text)), c.expected) << c.text;
}

// A whole decimal number with a sign is a number; anything else keeps the default, a number out of
// range takes the bound (or, for timeout, the default), and each such value is named once.
TEST(Loader, NumbersAndSwitchesNotTakenAsWrittenAreNamed) {
    struct Case {
        const wchar_t* value;
        int32_t expected;
        const wchar_t* warning;  // empty: taken as written
    } numbers[] = {
        {L"42", 42, L""},
        {L"+7", 7, L""},
        {L"007", 7, L""},
        {L"2147483647", 2147483647, L""},
        {L"", 600, L""},
        {L"12abc", 600, L"[cloudflared] timeout=12abc 不是数字，按 600 处理"},
        {L"5分钟", 600, L"[cloudflared] timeout=5分钟 不是数字，按 600 处理"},
        {L"0x10", 600, L"[cloudflared] timeout=0x10 不是数字，按 600 处理"},
        {L"1.5", 600, L"[cloudflared] timeout=1.5 不是数字，按 600 处理"},
        {L"- 5", 600, L"[cloudflared] timeout=- 5 不是数字，按 600 处理"},
        {L"+", 600, L"[cloudflared] timeout=+ 不是数字，按 600 处理"},
        {L"99999999999", 2147483647, L"[cloudflared] timeout=99999999999 超出范围，按 2147483647 处理"},
        {L"-99999999999999999999", 600, L"[cloudflared] timeout=-99999999999999999999 超出范围，按 600 处理"},
        {L"0", 600, L"[cloudflared] timeout=0 超出范围，按 600 处理"},
    };
    for (const Case& c : numbers) {
        Config config = Load(L"[cloudflared]\ntimeout=" + std::wstring(c.value));
        EXPECT_EQ(config.cloudflared.timeout, c.expected) << c.value;
        EXPECT_EQ(config.warnings, *c.warning ? std::vector<std::wstring>{c.warning} : std::vector<std::wstring>())
            << c.value;
    }

    struct Switch {
        const wchar_t* value;
        int expected;  // -1: the default
    } switches[] = {
        {L"1", 1},   {L"TRUE", 1}, {L" Yes ", 1}, {L"ON", 1},    {L"y", 1},
        {L"0", 0},   {L"False", 0}, {L"no", 0},   {L"OFF", 0},   {L"N", 0},
        {L"2", -1},  {L"enabled", -1}, {L"yes please", -1}, {L"", -2},
    };
    for (const Switch& c : switches) {
        for (bool fallback : {false, true}) {
            std::vector<IniEntry> entries;
            ParseIniText(L"[cloudflared]\nreuse=" + std::wstring(c.value), entries);
            Config config;
            config.cloudflared.reuse = fallback;
            ApplyIniEntries(entries, L"C:\\app\\mosswarden.ini", config);
            EXPECT_EQ(config.cloudflared.reuse, c.expected < 0 ? fallback : c.expected == 1) << c.value;
            std::vector<std::wstring> warned;
            if (c.expected == -1) {
                warned.push_back(L"[cloudflared] reuse=" + TrimText(c.value) + L" 不是开关值（1/0），按 " +
                                 (fallback ? L"1" : L"0") + L" 处理");
            }
            EXPECT_EQ(config.warnings, warned) << c.value;
        }
    }
}

// Every kind of key says what it took, in reading order; a clean template says nothing.
TEST(Loader, WarningsNameSectionKeyValueAndWhatWasTaken) {
    Config config = Load(
        L"[cloudflared]\narch=x64\nchunks=99\nstall_timeout=5\nsha_required=maybe\n"
        L"[tunnel]\nmode=tokens\n[routes]\n1_hostname=h\n1_no_tls_verify=sure\n"
        L"[supervisor]\nrestart_delay=60\nmax_restart_delay=30\nheartbeat_warn_sec=0\n"
        L"unready_restart_sec=5分钟\n");
    EXPECT_EQ(config.warnings, (std::vector<std::wstring>{
                                   L"[cloudflared] arch=x64 不是 auto、amd64 或 386，按 auto 处理",
                                   L"[cloudflared] chunks=99 超出范围，按 16 处理",
                                   L"[cloudflared] stall_timeout=5 超出范围，按 10 处理",
                                   L"[cloudflared] sha_required=maybe 不是开关值（1/0），按 0 处理",
                                   L"[tunnel] mode=tokens 不是 token 或 config，按 token 处理",
                                   L"[routes] 1_no_tls_verify=sure 不是开关值（1/0），按 0 处理",
                                   L"[supervisor] max_restart_delay=30 超出范围，按 60 处理",
                                   L"[supervisor] heartbeat_warn_sec=0 超出范围，按 30 处理",
                                   L"[supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理",
                               }));
    EXPECT_EQ(config.cloudflared.arch, L"auto");
    EXPECT_EQ(config.supervisor.unready_restart_sec, 300);
    // A reload into the same record starts from no warnings.
    std::vector<IniEntry> entries;
    ParseIniText(DefaultIniTemplate(), entries);
    ApplyIniEntries(entries, L"C:\\app\\mosswarden.ini", config);
    EXPECT_TRUE(config.warnings.empty());
}

TEST(Loader, TextTreatments) {
    using Field = std::function<std::wstring(const Config&)>;
    const Field mode = [](const Config& c) { return std::wstring(TunnelModeName(c.tunnel.mode)); };
    const Field exe = [](const Config& c) { return c.cloudflared.exe; };
    const Field arch = [](const Config& c) { return c.cloudflared.arch; };
    const Field sha = [](const Config& c) { return c.cloudflared.sha256; };
    const Field token = [](const Config& c) { return c.tunnel.token; };
    const Field metrics = [](const Config& c) { return c.supervisor.metrics; };
    struct Case {
        const wchar_t* text;
        Field field;
        const wchar_t* expected;
    } cases[] = {
        {L"[tunnel]\nmode=TOKEN", mode, L"token"},
        {L"[tunnel]\nmode=tokens", mode, L"token"},
        {L"[tunnel]\nmode=", mode, L"token"},
        {L"[TUNNEL]\nMode = CONFIG ; local", mode, L"config"},
        {L"[cloudflared]\nexe=", exe, L"cloudflared.exe"},
        {L"[cloudflared]\nexe=C:\\tools\\cf.exe", exe, L"C:\\tools\\cf.exe"},
        {L"[cloudflared]\nexe=bin\\cf.exe", exe, L"bin\\cf.exe"},
        {L"[cloudflared]\narch= AMD64 ", arch, L"amd64"},
        {L"[cloudflared]\nsha256=ABCdef", sha, L"abcdef"},
        {L"[tunnel]\ntoken=eyJhIjoi=", token, L"eyJhIjoi="},
        {L"[supervisor]\nmetrics= AUTO ", metrics, L"auto"},
        {L"[supervisor]\nmetrics=", metrics, L""},
        {L"[supervisor]\nmetrics=127.0.0.1:20241", metrics, L"127.0.0.1:20241"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.field(Load(c.text)), c.expected) << c.text;
}

TEST(Loader, PathsResolveAgainstTheIniDirectory) {
    struct Case {
        const wchar_t* iniPath;
        const wchar_t* text;
        const wchar_t* iniDir;
        const wchar_t* logDir;
        const wchar_t* credentials;
        const wchar_t* configFile;
    } cases[] = {
        {L"C:\\app\\m.ini", L"", L"C:\\app", L"C:\\app\\logs", L"", L"C:\\app\\config.yml"},
        {L"C:\\app\\m.ini", L"[supervisor]\nlog_dir=D:\\logs\n[tunnel]\ncredentials=\\\\server\\share\\c.json",
         L"C:\\app", L"D:\\logs", L"\\\\server\\share\\c.json", L"C:\\app\\config.yml"},
        {L"C:\\app\\m.ini", L"[supervisor]\nlog_dir=..\\logs\n[tunnel]\ncredentials=/x/c.json\nconfig_file=\\y.yml",
         L"C:\\app", L"C:\\app\\..\\logs", L"C:\\app\\/x/c.json", L"C:\\app\\\\y.yml"},
        // An empty log_dir is the INI folder, not the current directory.
        {L"C:\\app\\m.ini", L"[supervisor]\nlog_dir= \n[tunnel]\nconfig_file=", L"C:\\app", L"C:\\app", L"", L""},
        {L"mosswarden.ini", L"", L".", L".\\logs", L"", L".\\config.yml"},
        {L"C:/a/b.ini", L"[tunnel]\ncredentials=c.json", L"C:/a", L"C:/a\\logs", L"C:/a\\c.json",
         L"C:/a\\config.yml"},
        {L"\\\\srv\\share\\m.ini", L"", L"\\\\srv\\share", L"\\\\srv\\share\\logs", L"",
         L"\\\\srv\\share\\config.yml"},
    };
    for (const Case& c : cases) {
        Config config = Load(c.text, c.iniPath);
        EXPECT_EQ(config.ini_path, c.iniPath);
        EXPECT_EQ(config.ini_dir, c.iniDir) << c.iniPath;
        EXPECT_EQ(config.supervisor.log_dir, c.logDir) << c.text;
        EXPECT_EQ(config.tunnel.credentials, c.credentials) << c.text;
        EXPECT_EQ(config.tunnel.config_file, c.configFile) << c.text;
    }
}

TEST(Loader, RouteEnumeration) {
    struct Case {
        const wchar_t* text;
        std::vector<std::pair<std::wstring, std::wstring>> expected;  // hostname, service
    } cases[] = {
        {L"2_hostname=a\n5_service=tcp://localhost:22", {{L"a", L""}, {L"", L"tcp://localhost:22"}}},
        {L"3_path=/x\n3_no_tls_verify=1", {}},
        {L"33_hostname=z\n0_hostname=z\n01_hostname=z", {}},
        {L"32_hostname=last\n1_service=first", {{L"", L"first"}, {L"last", L""}}},
        {L"1_hostname= \n1_service=\t", {}},
        {L"9_hostname=nine\n4_hostname=four", {{L"four", L""}, {L"nine", L""}}},
    };
    for (const Case& c : cases) {
        Config config = Load(L"[routes]\n" + std::wstring(c.text));
        ASSERT_EQ(config.routes.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(config.routes[i].hostname, c.expected[i].first) << c.text;
            EXPECT_EQ(config.routes[i].service, c.expected[i].second) << c.text;
        }
    }
}

TEST(Loader, RouteFieldsAreReadCaseInsensitivelyAndKeptAsText) {
    Config config = Load(
        L"[ROUTES]\n1_HOSTNAME= h \n1_Path=/api\n1_service=https://127.0.0.1:8443\n1_no_tls_verify=YES\n"
        L"1_disable_chunked_encoding=maybe\n1_http_host_header=intra\n1_origin_server_name=sni\n"
        L"1_connect_timeout=abc\n");
    ASSERT_EQ(config.routes.size(), 1u);
    const RouteEntry& r = config.routes[0];
    EXPECT_EQ(r.hostname, L"h");
    EXPECT_EQ(r.path, L"/api");
    EXPECT_EQ(r.service, L"https://127.0.0.1:8443");
    EXPECT_TRUE(r.no_tls_verify);
    EXPECT_FALSE(r.disable_chunked_encoding);
    EXPECT_EQ(r.http_host_header, L"intra");
    EXPECT_EQ(r.origin_server_name, L"sni");
    EXPECT_EQ(r.connect_timeout, L"abc");
}

TEST(Loader, ReloadingReplacesTheRouteListAndEmptiesAbsentTexts) {
    Config config = Load(L"[routes]\n1_hostname=a\n2_hostname=b\n[tunnel]\ntoken=t\n[cloudflared]\nurl=u");
    std::vector<IniEntry> entries;
    ParseIniText(L"[routes]\n7_hostname=c", entries);
    ApplyIniEntries(entries, L"C:\\app\\mosswarden.ini", config);
    ASSERT_EQ(config.routes.size(), 1u);
    EXPECT_EQ(config.routes[0].hostname, L"c");
    EXPECT_EQ(config.tunnel.token, L"");
    EXPECT_EQ(config.cloudflared.url, L"");
}

TEST(Loader, ValuesWithCharactersYamlRefusesAreFoundAndNamedInCleanText) {
    const std::wstring path = L"C:\\app\\mosswarden.ini";
    const std::wstring control = L"配置 [tunnel] token 的值含控制字符，拒绝加载: " + path;
    struct Case {
        std::wstring value;
        std::wstring error;  // empty: accepted
    };
    const Case cases[] = {
        {L"plain", L""},
        {L"tab\tinside", L""},
        {L"中文 and 😀 (beyond the first plane)", L""},
        {L"\x00a0\x00ff\x2028 no-break space, \x00ff, line separator", L""},
        {L"esc\x1b[31m", control},
        {L"bell\x07", control},
        {L"del\x7f and 中文", control},
        {L"c1 \x0080", control},
        {L"c1 \x009f", control},
        {L"bom\xfeffinside", L"配置 [tunnel] token 的值含无效字符 U+FEFF，拒绝加载: " + path},
        {L"\xfffe", L"配置 [tunnel] token 的值含无效字符 U+FFFE，拒绝加载: " + path},
        {L"x\xffff", L"配置 [tunnel] token 的值含无效字符 U+FFFF，拒绝加载: " + path},
        {std::wstring(L"high \xd83d" L" alone"), L"配置 [tunnel] token 的值含无效字符 U+D83D，拒绝加载: " + path},
        {std::wstring(L"high at the end \xd83d"), L"配置 [tunnel] token 的值含无效字符 U+D83D，拒绝加载: " + path},
        {std::wstring(L"low \xde00" L" alone"), L"配置 [tunnel] token 的值含无效字符 U+DE00，拒绝加载: " + path},
        {std::wstring(L"nul\0x", 5),
         L"配置 [tunnel] token 的值含 NUL 字符（文件可能是没有 BOM 的 UTF-16，请另存为 UTF-8），拒绝加载: " + path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.size() << " units");
        std::vector<IniEntry> entries = {{L"tunnel", L"mode", L"token"}, {L"tunnel", L"token", c.value}};
        const RefusedCharacter found = FindRefusedCharacter(entries);
        EXPECT_EQ(found.entry != nullptr, !c.error.empty());
        if (found.entry) {
            EXPECT_EQ(found.entry->key, L"token");
        }
        EXPECT_EQ(RefusedCharacterText(found, path), c.error);
    }
}

TEST(Loader, AUtf16FileWithoutAByteOrderMarkIsRefusedInTextWithoutNul) {
    // "[tunnel]\r\nmode=config\r\n" as UTF-16 LE without its mark reads as UTF-8 with a NUL after each letter.
    std::string bytes;
    for (char c : std::string("[tunnel]\r\nmode=config\r\n")) bytes += std::string(1, c) + '\0';
    std::vector<IniEntry> entries;
    ParseIniText(DecodeIniBytes(bytes), entries);
    const RefusedCharacter found = FindRefusedCharacter(entries);
    ASSERT_NE(found.entry, nullptr);
    const std::wstring text = RefusedCharacterText(found, L"C:\\m.ini");
    EXPECT_EQ(text, L"配置 [tunnel] mode 的值含 NUL 字符（文件可能是没有 BOM 的 UTF-16，请另存为 UTF-8），拒绝加载: C:\\m.ini");
}

TEST(Loader, TheLogFoldersTheProgramMakesAreLog_dirAndItsParentsBelowTheIniFolder) {
    using Folders = std::vector<std::wstring>;
    const struct {
        std::wstring logDir;
        Folders made;
    } cases[] = {
        {L"C:\\app\\logs", {L"C:\\app\\logs"}},
        {L"C:\\app\\a\\b\\", {L"C:\\app\\a\\b", L"C:\\app\\a"}},
        {L"c:/APP/Logs", {L"c:/APP/Logs"}},
        {L"C:\\application\\logs", {L"C:\\application\\logs"}},
        {L"D:\\logs\\mw", {L"D:\\logs\\mw"}},
        {L"C:\\app", {}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        Config config;
        config.ini_dir = L"C:\\app";
        config.supervisor.log_dir = c.logDir;
        EXPECT_EQ(LogFoldersMade(config), c.made) << c.logDir;
    }
}

TEST(Loader, ALinkOnTheWayToTheLogsSendsThemToTheIniFolder) {
    Config config;
    config.ini_dir = L"C:\\app";
    config.supervisor.log_dir = L"C:\\app\\a\\logs";
    const auto linkAt = [](const std::wstring& link) {
        return [link](const std::wstring& folder) { return folder == link; };
    };
    LogFolder plain = ChooseLogFolder(config, true, L"", linkAt(L"C:\\elsewhere"));
    EXPECT_EQ(plain.directory, L"C:\\app\\a\\logs");
    EXPECT_EQ(plain.warning, L"");
    EXPECT_EQ(plain.plainFolders, (std::vector<std::wstring>{L"C:\\app\\a\\logs", L"C:\\app\\a"}));
    for (const wchar_t* link : {L"C:\\app\\a\\logs", L"C:\\app\\a"}) {
        LogFolder refused = ChooseLogFolder(config, true, L"", linkAt(link));
        EXPECT_EQ(refused.directory, L"C:\\app");
        EXPECT_EQ(refused.warning, L"拒绝使用 " + std::wstring(link) + L"：它是链接（重解析点），日志写在 C:\\app");
        EXPECT_TRUE(refused.plainFolders.empty());
    }
    LogFolder unmade = ChooseLogFolder(config, false, L"5: 拒绝访问。", linkAt(L""));
    EXPECT_EQ(unmade.directory, L"C:\\app");
    EXPECT_EQ(unmade.warning, L"无法创建日志目录: C:\\app\\a\\logs (5: 拒绝访问。)，日志写在 C:\\app");
}

// What the log masks from the first line on: the token, and the proxy's password and user name.
TEST(Loader, SecretsAreTheTokenAndTheProxyCredentials) {
    Config config =
        Load(L"[cloudflared]\r\nproxy=http://audit:S3cr3t%21pw@127.0.0.1:19161\r\n[tunnel]\r\ntoken=eyJhIjoi\r\n");
    EXPECT_EQ(ConfigSecrets(config), (std::vector<std::wstring>{L"eyJhIjoi", L"S3cr3t%21pw", L"S3cr3t!pw", L"audit"}));
    EXPECT_EQ(ConfigSecrets(Load(L"[cloudflared]\r\nproxy=http://127.0.0.1:7890\r\n")), std::vector<std::wstring>{L""});
}

// A read-only command is told why it cannot use its INI: missing (a folder of that name included) or,
// for a non-administrator, access denied; never one for the other.
TEST(Loader, WhyAnIniCannotBeUsed) {
    const std::wstring ini = L"C:\\m\\m.ini";
    const std::wstring missing = L"配置文件不存在: C:\\m\\m.ini";
    const std::wstring denied = L"读取配置文件 C:\\m\\m.ini 被拒绝（用管理员运行）";
    struct Case {
        uint32_t error;
        bool folder;
        bool elevated;
        std::wstring expected;
    } cases[] = {
        {0, false, false, L""},         {0, true, false, missing},   {2, false, true, missing},
        {3, false, false, missing},     {123, false, false, missing}, {5, false, false, denied},
        {5, false, true, L""},          {32, false, false, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniAbsentText(ini, c.error, c.folder, c.elevated), c.expected) << c.error << c.folder << c.elevated;
    }
    EXPECT_EQ(IniReadError(ini, Win32ErrorText(5), false), denied);
    EXPECT_EQ(IniReadError(ini, Win32ErrorText(5), true), L"读取配置失败: C:\\m\\m.ini (" + Win32ErrorText(5) + L")");
    EXPECT_EQ(IniReadError(ini, Win32ErrorText(32), false), L"读取配置失败: C:\\m\\m.ini (" + Win32ErrorText(32) + L")");
}

TEST(Loader, ResolvePath) {
    EXPECT_EQ(ResolvePath(L"C:\\app", L""), L"");
    EXPECT_EQ(ResolvePath(L"C:\\app", L"D:\\x"), L"D:\\x");
    EXPECT_EQ(ResolvePath(L"C:\\app", L"x"), L"C:\\app\\x");
    EXPECT_EQ(ResolvePath(L"C:\\app\\", L"x"), L"C:\\app\\x");
}

TEST(Loader, TheTemplateLoadsToTheDefaults) {
    Config config = Load(DefaultIniTemplate());
    Config defaults;
    EXPECT_EQ(config.cloudflared.version, defaults.cloudflared.version);
    EXPECT_EQ(config.cloudflared.exe, defaults.cloudflared.exe);
    EXPECT_EQ(config.cloudflared.arch, defaults.cloudflared.arch);
    EXPECT_EQ(config.cloudflared.url, defaults.cloudflared.url);
    EXPECT_EQ(config.cloudflared.sha256, defaults.cloudflared.sha256);
    EXPECT_EQ(config.cloudflared.proxy, defaults.cloudflared.proxy);
    EXPECT_EQ(config.cloudflared.mirrors, defaults.cloudflared.mirrors);
    EXPECT_EQ(config.cloudflared.timeout, defaults.cloudflared.timeout);
    EXPECT_EQ(config.cloudflared.chunks, defaults.cloudflared.chunks);
    EXPECT_EQ(config.cloudflared.stall_timeout, defaults.cloudflared.stall_timeout);
    EXPECT_EQ(config.cloudflared.progress_interval, defaults.cloudflared.progress_interval);
    EXPECT_EQ(config.cloudflared.reuse, defaults.cloudflared.reuse);
    EXPECT_EQ(config.cloudflared.sha_required, defaults.cloudflared.sha_required);
    EXPECT_EQ(config.tunnel.mode, defaults.tunnel.mode);
    EXPECT_EQ(config.tunnel.token, defaults.tunnel.token);
    EXPECT_EQ(config.tunnel.config_file, L"C:\\app\\config.yml");
    EXPECT_EQ(config.tunnel.tunnel_id, defaults.tunnel.tunnel_id);
    EXPECT_EQ(config.tunnel.credentials, defaults.tunnel.credentials);
    EXPECT_EQ(config.tunnel.extra_args, defaults.tunnel.extra_args);
    EXPECT_TRUE(config.routes.empty());
    EXPECT_EQ(config.supervisor.restart_delay, defaults.supervisor.restart_delay);
    EXPECT_EQ(config.supervisor.max_restart_delay, defaults.supervisor.max_restart_delay);
    EXPECT_EQ(config.supervisor.log_dir, L"C:\\app\\logs");
    EXPECT_EQ(config.supervisor.log_rotate_mb, defaults.supervisor.log_rotate_mb);
    EXPECT_EQ(config.supervisor.heartbeat_warn_sec, defaults.supervisor.heartbeat_warn_sec);
    EXPECT_EQ(config.supervisor.metrics, defaults.supervisor.metrics);
    EXPECT_EQ(config.supervisor.unready_restart_sec, defaults.supervisor.unready_restart_sec);

    // The template's own values must match even when the record it fills holds other values.
    std::vector<IniEntry> entries;
    ParseIniText(DefaultIniTemplate(), entries);
    Config other;
    other.cloudflared.chunks = 9;
    other.cloudflared.reuse = false;
    other.supervisor.heartbeat_warn_sec = 999;
    ApplyIniEntries(entries, L"C:\\app\\mosswarden.ini", other);
    EXPECT_EQ(other.cloudflared.chunks, 4);
    EXPECT_TRUE(other.cloudflared.reuse);
    EXPECT_EQ(other.supervisor.heartbeat_warn_sec, 180);
}

}  // namespace
}  // namespace mw
