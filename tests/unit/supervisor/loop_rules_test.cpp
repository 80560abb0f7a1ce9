// The supervisor's pure rules: start banner, back-off, wait lengths, registration warning, the lines
// of a stop, what a saved INI restarts.
#include "supervisor/loop_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"

namespace mw {
namespace {

// Joins each line's level and text with a space, the same shape the analyzer tests use.
std::vector<std::wstring> Render(const std::vector<LogLine>& lines) {
    std::vector<std::wstring> out;
    for (const LogLine& line : lines) out.push_back(std::wstring(line.level) + L" " + line.text);
    return out;
}

TEST(StartBanner, TokenModeMasksTheTokenAndWarnsWhenEmpty) {
    Config config;
    config.ini_path = L"C:\\mw\\mosswarden.ini";
    // The token is shown only through MaskToken, and this one draws the format warning as the last
    // line.
    config.tunnel.token = L"eyJhIjoiMTIzNDU2Nzg5MCJ9";
    BannerFacts facts;
    facts.osText = L"Windows 7 build 7601 (x64, 32/64: native)";
    facts.archWord = L"x64";
    facts.elevated = true;
    facts.modulePath = L"C:\\mw\\mosswarden.exe";
    // In order: header, system, process width with elevation, program, config path, mode with
    // version, then the token lines.
    std::vector<std::wstring> lines = Render(StartBannerLines(config, facts));
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"INFO ================ mosswarden 启动 ================",
                         L"INFO 系统: Windows 7 build 7601 (x64, 32/64: native)",
                         L"INFO 进程位数: x64，管理员: 是",
                         L"INFO 程序: C:\\mw\\mosswarden.exe",
                         L"INFO 配置: C:\\mw\\mosswarden.ini",
                         L"INFO 隧道模式: token，cloudflared 2023.10.0 (auto)",
                         L"INFO 隧道 token: " + MaskToken(config.tunnel.token),
                         L"WARN token 格式不对：缺少 a/t/s 字段（复制不全？）",
                     }));

    // An empty token drops the masked-token line and the format warning and adds two empty-token
    // warnings. With atLeastWin7 false the older-system warning is added as element 6, giving 9
    // lines.
    config.tunnel.token.clear();
    facts.atLeastWin7 = false;
    facts.elevated = false;
    lines = Render(StartBannerLines(config, facts));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], L"INFO 进程位数: x64，管理员: 否");
    EXPECT_EQ(lines[6], L"WARN 系统低于 Windows 7，本程序未在该环境验证过");
    EXPECT_EQ(lines[7], L"WARN token 为空：cloudflared 会立即退出，填好 token 之前隧道不会启动。");
    EXPECT_EQ(lines[8], L"WARN 到 Zero Trust 控制台 Networks -> Tunnels 创建隧道，把 token 填进 [tunnel] token=");
}

TEST(StartBanner, AMetricsAddressOfAnotherMachineTurnsTheReadinessWatchOff) {
    Config config;
    config.tunnel.mode = TunnelMode::Config;
    config.tunnel.tunnel_id = L"x";
    config.supervisor.metrics = L"192.0.2.7:20241";
    std::vector<std::wstring> lines = Render(StartBannerLines(config, BannerFacts()));
    // An address on another machine adds one WARN as the last line, and no readiness watch is
    // made.
    EXPECT_EQ(lines.back(), L"WARN metrics=192.0.2.7:20241 不是本机的 主机:端口，不做就绪检查");
    // Loopback, "auto" in any case, and empty all add nothing, so each list is one line shorter.
    for (const wchar_t* local : {L"127.0.0.1:20241", L"auto", L"AUTO", L""}) {
        config.supervisor.metrics = local;
        EXPECT_EQ(Render(StartBannerLines(config, BannerFacts())).size(), lines.size() - 1) << local;
    }
}

TEST(StartBanner, ValuesNotTakenAsWrittenFollowTheIniLine) {
    Config config;
    config.ini_path = L"C:\\mw\\mosswarden.ini";
    // Each config warning is written as a WARN right after the config line, in the order given.
    config.warnings = {L"[supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理", L"[cloudflared] chunks=99 超出范围，按 16 处理"};
    std::vector<std::wstring> lines = Render(StartBannerLines(config, BannerFacts()));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], L"INFO 配置: C:\\mw\\mosswarden.ini");
    EXPECT_EQ(lines[5], L"WARN [supervisor] unready_restart_sec=5分钟 不是数字，按 300 处理");
    EXPECT_EQ(lines[6], L"WARN [cloudflared] chunks=99 超出范围，按 16 处理");
}

TEST(RunCountsAsFailure, OnlyEarlyExitsWithoutRegistration) {
    // A run fails only if it never registered and lasted less than kHealthyRunMs. kHealthyRunMs -
    // 1 fails and kHealthyRunMs does not; a registered run never fails, even at 300 ms.
    EXPECT_TRUE(RunCountsAsFailure(false, 800));
    EXPECT_TRUE(RunCountsAsFailure(false, kHealthyRunMs - 1));
    EXPECT_FALSE(RunCountsAsFailure(false, kHealthyRunMs));
    EXPECT_FALSE(RunCountsAsFailure(true, 300));
}

TEST(StartBanner, ConfigModeNamesTheFileAndWarnsWithoutTunnelIdentity) {
    Config config;
    config.tunnel.mode = TunnelMode::Config;
    config.tunnel.config_file = L"D:\\t\\config.yml";
    // Element 6 names the config file, and element 7 warns when neither tunnel_id nor credentials
    // is set. Setting credentials alone removes that warning, going from 8 lines to 7.
    std::vector<std::wstring> lines = Render(StartBannerLines(config, BannerFacts()));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], L"INFO config.yml: D:\\t\\config.yml");
    EXPECT_EQ(lines[7], L"WARN config 模式但 tunnel_id / credentials 都没填，cloudflared 会报缺少隧道信息");
    config.tunnel.credentials = L"cred.json";
    EXPECT_EQ(StartBannerLines(config, BannerFacts()).size(), 7u);
}

TEST(LoopRules, BackoffDoublesUpToTheCapWithoutWrapping) {
    struct Case {
        int32_t delay, max, next;
    };
    // The delay doubles up to the cap: 5 gives 10, and 160 gives 320, capped to 300. Doubling
    // 0x40000000 gives 0x80000000, which is past int32, so the cap is returned instead of a
    // wrapped negative value.
    for (const Case& c : std::vector<Case>{{1, 4, 2}, {2, 4, 4}, {4, 4, 4}, {5, 300, 10}, {160, 300, 300},
                                           {0x40000000, 0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}}) {
        EXPECT_EQ(NextBackoff(c.delay, c.max), c.next) << c.delay << " " << c.max;
    }
}

TEST(LoopRules, WaitMillisecondsClampsInsteadOfWrapping) {
    // Seconds times 1000 as an unsigned 32-bit value, and negative seconds give 0.
    EXPECT_EQ(WaitMilliseconds(5), 5000u);
    EXPECT_EQ(WaitMilliseconds(0), 0u);
    EXPECT_EQ(WaitMilliseconds(-3), 0u);
    // 4,294,967 s is 4,294,967,000 ms, which still fits under 4,294,967,295.
    EXPECT_EQ(WaitMilliseconds(4294967), 4294967000u);
    // 4,294,968,000 ms is past 2^32, so the result clamps to 0xFFFFFFFE, one below 0xFFFFFFFF,
    // which Windows waits treat as INFINITE.
    EXPECT_EQ(WaitMilliseconds(4294968), 0xFFFFFFFEu);  // would wrap to 704 ms
    EXPECT_EQ(WaitMilliseconds(0x7FFFFFFF), 0xFFFFFFFEu);
}

TEST(LoopRules, RegistrationWarningComesEveryLimitAfterTheFirst) {
    const uint64_t start = 1000000;
    // Starts at 0, and the call writes it with `now` each time it returns true.
    uint64_t last = 0;
    struct Step {
        uint64_t atMs;
        bool due;
    };
    // With a 30 s limit: 30000 ms after start is not due but 30500 is, so the limit must be
    // exceeded. After that, a warning is due only more than 30 s after the last one: 60500 is
    // exactly 30000 later and not due, while 61000 and 91500 are due.
    for (const Step& s : std::vector<Step>{{30000, false}, {30500, true}, {31000, false}, {60500, false},
                                           {61000, true}, {91500, true}}) {
        EXPECT_EQ(RegistrationWarningDue(start + s.atMs, start, 30, last), s.due) << s.atMs;
    }
    uint64_t none = 0;
    // A limit of 0 turns the warning off at any elapsed time.
    EXPECT_FALSE(RegistrationWarningDue(start + 999999, start, 0, none));
}

TEST(LoopRules, ExitLineShowsDecimalAndHex) {
    EXPECT_EQ(ExitLine(1), L"cloudflared 退出，退出码 1（0x00000001）");
    // Decimal, then 8 upper-case hex digits: 0xC0000005 is 3221225477.
    EXPECT_EQ(ExitLine(0xC0000005u), L"cloudflared 退出，退出码 3221225477（0xC0000005）");
}

TEST(LoopRules, AStopWaitsStopTimeoutWithinTheLimitOfItsCause) {
    struct Case {
        int32_t stopTimeoutSec;
        uint32_t limitMs;
        uint32_t graceMs;
    };
    // The grace is stop_timeout seconds in ms, limited to limitMs when the cause sets one. For
    // example, 10 s under a 3000 limit gives 3000, and 0 s gives 0 under any limit.
    for (const Case& c : std::vector<Case>{{10, kNoGraceLimit, 10000},
                                           {10, 3000, 3000},
                                           {2, 3000, 2000},
                                           {0, kNoGraceLimit, 0},
                                           {0, 3000, 0},
                                           {60, kNoGraceLimit, 60000}}) {
        EXPECT_EQ(GraceMilliseconds(c.stopTimeoutSec, c.limitMs), c.graceMs) << c.stopTimeoutSec << " " << c.limitMs;
    }
}

TEST(LoopRules, TheLinesOfAStop) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {StopNoticedText(StopReason::Request), L"收到停止信号，退出"},
        {StopNoticedText(StopReason::Logoff), L"用户注销，退出"},
        {StopNoticedText(StopReason::Shutdown), L"系统关机或重启，退出"},
        {AskExitText(3080), L"请求 cloudflared 退出（PID 3080）"},
        {ExitedAfterText(17), L"cloudflared 已退出（用时 17 ms）"},
        {NotExitedText(10000), L"10 秒内没有退出，强制结束"},
        {NotExitedText(2500), L"3 秒内没有退出，强制结束"},
        {KillAtOnceText(3080), L"stop_timeout=0，直接结束 cloudflared（PID 3080）"},
        {AskFailedText(L"AttachConsole(3080) 失败: 5: 拒绝访问。"),
         L"无法请求 cloudflared 退出，强制结束: AttachConsole(3080) 失败: 5: 拒绝访问。"},
        {TakeOverReadyText(3080), L"新的 cloudflared 已就绪，停止旧的（PID 3080）"},
        {TakeOverLateText(300, 3080), L"新的 cloudflared 300 秒内没有就绪，照样换用它，停止旧的（PID 3080）"},
        {TakeOverAfterExitText(4100), L"旧的 cloudflared 已退出，由新的接替（PID 4100）"},
        {NewRunFailedText(1, 3080),
         L"新的 cloudflared 没等到就绪就退出了，退出码 1（0x00000001）；旧的继续运行（PID 3080），改好 ini 保存后再换"},
    };
    // The pairs compare produced text with expected text, so each row is one exact wording.
    for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
}

// Builds a route with just a hostname and service, enough for DecideReload to see a change.
RouteEntry Route(const wchar_t* hostname, const wchar_t* service) {
    RouteEntry route;
    route.hostname = hostname;
    route.service = service;
    return route;
}

// Only what the connector is started with restarts it. Token, extra_args, mode and metrics changes
// start a new one beside the old one. Version, checksum and file changes stop the old one first.
// Supervisor, download and token-mode route settings keep it running.
TEST(LoopRules, ASavedIniRestartsOnlyForWhatTheConnectorIsStartedWith) {
    Config running;
    running.ini_path = L"C:\\mw\\mosswarden.ini";
    running.ini_dir = L"C:\\mw";
    running.tunnel.token = L"eyJhIjoiMSJ9";
    running.tunnel.config_file = L"C:\\mw\\config.yml";
    using Change = std::function<void(Config&)>;
    const struct {
        const char* what;
        Change change;
        ReloadStep step;
    } cases[] = {
        {"nothing", [](Config&) {}, ReloadStep::Keep},
        {"supervisor-only settings",
         [](Config& c) {
             c.supervisor.restart_delay = 30;
             c.supervisor.max_restart_delay = 60;
             c.supervisor.stop_timeout = 0;
             c.supervisor.heartbeat_warn_sec = 600;
             c.supervisor.unready_restart_sec = 0;
             c.supervisor.log_keep_days = 1;
         },
         ReloadStep::Keep},
        {"download settings", [](Config& c) { c.cloudflared.mirrors = L"https://m.example/cf.exe"; }, ReloadStep::Keep},
        {"routes in token mode", [](Config& c) { c.routes.push_back(Route(L"a.example", L"tcp://localhost:22")); },
         ReloadStep::Keep},
        {"metrics in another case", [](Config& c) { c.supervisor.metrics = L"AUTO"; }, ReloadStep::Keep},
        {"the token", [](Config& c) { c.tunnel.token = L"eyJhIjoiMiJ9"; }, ReloadStep::StartBeside},
        {"extra_args", [](Config& c) { c.tunnel.extra_args = L"--protocol http2"; }, ReloadStep::StartBeside},
        {"the mode", [](Config& c) { c.tunnel.mode = TunnelMode::Config; }, ReloadStep::StartBeside},
        {"auto to a fixed port", [](Config& c) { c.supervisor.metrics = L"127.0.0.1:20241"; }, ReloadStep::StartBeside},
        {"metrics off", [](Config& c) { c.supervisor.metrics.clear(); }, ReloadStep::StartBeside},
        {"the version", [](Config& c) { c.cloudflared.version = L"2023.8.2"; }, ReloadStep::StopFirstForFile},
        {"the checksum", [](Config& c) { c.cloudflared.sha256 = L"00ff"; }, ReloadStep::StopFirstForFile},
        {"the file", [](Config& c) { c.cloudflared.exe = L"cf.exe"; }, ReloadStep::StopFirstForFile},
    };
    for (const auto& c : cases) {
        Config next = running;
        // Each case changes a copy of the running config, so one row never affects another.
        c.change(next);
        EXPECT_EQ(DecideReload(running, next), c.step) << c.what;
    }

    // Two connectors cannot listen on one fixed port: the old one goes first.
    running.supervisor.metrics = L"127.0.0.1:20241";
    Config next = running;
    next.tunnel.extra_args = L"--loglevel debug";
    EXPECT_EQ(DecideReload(running, next), ReloadStep::StopFirstForPort);
    next.supervisor.metrics = L"localhost:20241";
    EXPECT_EQ(DecideReload(running, next), ReloadStep::StopFirstForPort);
    next.supervisor.metrics = L"127.0.0.1:20242";
    // A different fixed port does not clash, so the new connector starts beside the old one again.
    EXPECT_EQ(DecideReload(running, next), ReloadStep::StartBeside);

    // In config mode config.yml is what the connector reads: a changed route changes it.
    running.tunnel.mode = TunnelMode::Config;
    next = running;
    next.routes.push_back(Route(L"rdp.example.com", L"tcp://localhost:3389"));
    // In config mode a route change counts as a connector change: stop-first while the port is
    // fixed.
    EXPECT_EQ(DecideReload(running, next), ReloadStep::StopFirstForPort);
    running.supervisor.metrics = next.supervisor.metrics = L"auto";
    // With both set to auto, the same route change starts beside.
    EXPECT_EQ(DecideReload(running, next), ReloadStep::StartBeside);
}

TEST(LoopRules, ReloadLines) {
    // Only Keep and StartBeside name the running pid; the stop-first texts give the cause instead.
    EXPECT_EQ(ReloadText(ReloadStep::Keep, 3080), L"改动不涉及 cloudflared，它继续运行（PID 3080）");
    EXPECT_EQ(ReloadText(ReloadStep::StartBeside, 3080), L"cloudflared 的配置变了：先启动新的，新的就绪后再停旧的（PID 3080）");
    EXPECT_EQ(ReloadText(ReloadStep::StopFirstForPort, 3080),
              L"cloudflared 的配置变了，重启 cloudflared（metrics 端口固定，新旧两个不能同时运行）");
    EXPECT_EQ(ReloadText(ReloadStep::StopFirstForFile, 3080), L"cloudflared 的版本或文件设置变了，重启 cloudflared");
}

}  // namespace
}  // namespace mw
