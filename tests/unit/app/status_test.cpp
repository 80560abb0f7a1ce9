// The lines of the status report, from what its gathering found.
#include "app/commands/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mw {
namespace {

using Lines = std::vector<std::wstring>;

// A report of a default INI with a missing connector, no supervisor and no log.
StatusReport Loaded() {
    // Baseline every case starts from: serviceKnown stays false, so the first line shows
    // serviceError; connectorExists stays false, so the connector shows as not yet downloaded;
    // logTail stays empty, which yields the "(日志为空)" line.
    StatusReport report;
    report.serviceError = L"服务未安装";
    report.programPath = L"C:\\m\\mosswarden.exe";
    report.iniPath = L"C:\\m\\mosswarden.ini";
    report.iniExists = true;
    report.configLoaded = true;
    report.connectorPath = L"C:\\m\\cloudflared.exe";
    report.maskedToken = L"(none)";
    report.logPath = L"C:\\m\\logs\\mosswarden-20260102.log";
    return report;
}

// Each case edits a fresh copy of Loaded() and expects the two head lines, adjusted below for a
// known service or another INI's service, followed by its own tail.
TEST(StatusLines, AsFarAsTheGatheringGot) {
    const Lines head = {L"服务 mosswarden: 服务未安装", L"程序路径: C:\\m\\mosswarden.exe"};
    const struct {
        const char* what;
        std::function<void(StatusReport&)> change;
        Lines tail;  // the lines after the first two
        // 2 in each case where the INI is missing, refused or fails to load, 0 in every case that
        // reaches the tunnel lines.
        int exitCode;
    } cases[] = {
        {"no INI: said, with the advice, and nothing else",
         [](StatusReport& r) {
             // iniMissing is what adds the advice line after iniAbsent; the report stops there.
             r.iniExists = false;
             r.iniMissing = true;
             r.iniAbsent = L"配置文件不存在: C:\\m\\mosswarden.ini";
         },
         {L"配置文件不存在: C:\\m\\mosswarden.ini", L"尚未初始化：先跑 --ini 生成配置，再跑 --install"}, 2},
        {"an INI a non-administrator may not read: said as such, without the advice",
         [](StatusReport& r) {
             // iniMissing stays false here, so only the iniAbsent text is printed, with no advice
             // line, and the exit code is still 2.
             r.iniExists = false;
             r.iniAbsent = L"读取配置文件 C:\\m\\mosswarden.ini 被拒绝（用管理员运行）";
         },
         {L"读取配置文件 C:\\m\\mosswarden.ini 被拒绝（用管理员运行）"}, 2},
        {"an INI that cannot be read ends the report",
         [](StatusReport& r) {
             // The INI exists but configLoaded is false: its path is printed, then loadError
             // behind the "配置读取失败: " prefix, and no connector, tunnel or log lines follow.
             r.configLoaded = false;
             r.loadError = L"读取配置失败: C:\\m\\mosswarden.ini (32: 共享冲突。)";
         },
         {L"配置文件: C:\\m\\mosswarden.ini", L"配置读取失败: 读取配置失败: C:\\m\\mosswarden.ini (32: 共享冲突。)"}, 2},
        {"nothing there yet", [](StatusReport&) {},
         {L"配置文件: C:\\m\\mosswarden.ini", L"cloudflared: 尚未下载（C:\\m\\cloudflared.exe）",
          L"隧道模式: token，token: (none)", L"守护进程: 未运行", L"日志: C:\\m\\logs\\mosswarden-20260102.log",
          L"(日志为空)"},
         0},
        {"the warnings first, a connector others may write is not run, a malformed token, a tail",
         [](StatusReport& r) {
             // State 4 prints as RUNNING, which is the first-line change the loop makes for every
             // serviceKnown case.
             r.serviceKnown = true;
             r.serviceState = 4;
             r.connectorExists = true;
             // versionNotRun replaces the version line with the "未检查" explanation, so the
             // connector is not run to ask its version.
             r.versionNotRun = true;
             r.connectorSize = 1126400;
             r.connectorMachine = L"unknown";
             r.maskedToken = L"****";
             r.tokenInspected = true;
             // A token problem is printed after the mode line, with "（复制不全？）" appended.
             r.token.problem = L"不是 base64";
             // Access warnings are printed as given and come before settings warnings, which get a
             // "警告: " prefix; both go directly after the INI line.
             r.accessWarnings = {L"警告: C:\\m\\cloudflared.exe 可被非管理员写入（Authenticated Users）"};
             r.settingsWarnings = {L"[cloudflared] chunks=99 超出范围，按 16 处理"};
             // Each tail line is indented by two spaces.
             r.logTail = {L"first", L"second"};
         },
         {L"配置文件: C:\\m\\mosswarden.ini", L"警告: C:\\m\\cloudflared.exe 可被非管理员写入（Authenticated Users）",
          L"警告: [cloudflared] chunks=99 超出范围，按 16 处理",
          L"cloudflared: C:\\m\\cloudflared.exe (1126400 字节, unknown)",
          L"版本: 未检查（非管理员可改写 cloudflared 或其目录，不运行它）", L"隧道模式: token，token: ****",
          L"token 格式不对：不是 base64（复制不全？）", L"守护进程: 未运行", L"日志: C:\\m\\logs\\mosswarden-20260102.log",
          L"  first", L"  second"},
         0},
        {"the service of another INI, a running tunnel, a log a non-administrator may not read",
         [](StatusReport& r) {
             r.serviceKnown = true;
             r.serviceState = 4;
             // A non-empty otherServiceIni makes the loop insert the "守护的是" line directly after
             // the service line.
             r.otherServiceIni = L"D:\\site\\site.ini";
             r.connectorExists = true;
             r.connectorSize = 1126400;
             r.connectorMachine = L"amd64";
             r.versionKnown = true;
             r.version = L"cloudflared version 2023.10.0";
             // Config mode still prints the masked token "(none)", and a well-formed token adds
             // its tunnel ID on its own line.
             r.mode = TunnelMode::Config;
             r.tokenInspected = true;
             r.token.wellFormed = true;
             r.token.tunnelId = L"0c8f3e4a-1111-2222-3333-444455556666";
             // With the supervisor running, the state's lines follow: connectorPid 0 with no
             // nextStart gives "等待重启", and no restarts gives "0 次".
             r.supervisorRunning = true;
             r.runState.supervisorPid = 412;
             r.readinessAsked = true;
             // Because readinessAsked is set, live.error is shown as "无应答（…）".
             r.live.error = L"12029: 无法连接到服务器";
             // logUnreadable takes the place of the log tail after the log path.
             r.logUnreadable = L"读取日志 C:\\m\\logs\\mosswarden-20260102.log 被拒绝（用管理员运行）";
         },
         {L"配置文件: C:\\m\\mosswarden.ini", L"cloudflared: C:\\m\\cloudflared.exe (1126400 字节, amd64)",
          L"版本: cloudflared version 2023.10.0", L"隧道模式: config，token: (none)",
          L"隧道 ID: 0c8f3e4a-1111-2222-3333-444455556666", L"守护进程: PID 412", L"cloudflared 进程: 未运行（等待重启）",
          L"隧道可用连接: 无应答（12029: 无法连接到服务器）", L"近一小时重启: 0 次",
          L"日志: C:\\m\\logs\\mosswarden-20260102.log",
          L"读取日志 C:\\m\\logs\\mosswarden-20260102.log 被拒绝（用管理员运行）"},
         0},
    };
    for (const auto& c : cases) {
        StatusReport report = Loaded();
        c.change(report);
        Lines expected = head;
        if (report.serviceKnown) expected.front() = L"服务 mosswarden: RUNNING";
        if (!report.otherServiceIni.empty()) expected.insert(expected.begin() + 1, L"服务 mosswarden 守护的是 D:\\site\\site.ini");
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // StatusLines and StatusExitCode are checked on the same edited report.
        EXPECT_EQ(StatusLines(report), expected) << c.what;
        EXPECT_EQ(StatusExitCode(report), c.exitCode) << c.what;
    }
}

TEST(TunnelStatusLines, FromTheStateFileAndTheLiveAnswer) {
    // With no state, the only line is the one saying the daemon is not running.
    EXPECT_EQ(TunnelStatusLines(nullptr, nullptr, 0), (Lines{L"守护进程: 未运行"}));
    // File times count 100 ns ticks, so ten million ticks make one second.
    const uint64_t second = 10000000ULL;
    // kFileTimeHour / 3600 is one second, so now is exactly 500000 hours of ticks.
    const uint64_t now = 500000 * kFileTimeHour / 3600 * 3600;
    RunState state;
    state.supervisorPid = 412;
    state.connectorPid = 3080;
    // 2 days, 3 h, 4 min and 5 s before now, printed as "2 天 3:04:05".
    state.connectorStarted = now - (2 * 86400 + 3 * 3600 + 4 * 60 + 5) * second;
    state.hasExit = true;
    // The exit code is printed in decimal and as eight hex digits: 255 gives 0x000000FF.
    state.lastExitCode = 255;
    // Only restarts within the last hour count: the one 2 h back is left out, while 10 min and 1
    // min back give "2 次".
    state.restarts = {now - 2 * kFileTimeHour, now - 600 * second, now - 60 * second};
    ReadyAnswer live;
    live.answered = true;
    live.status = 200;
    live.connections = 4;
    EXPECT_EQ(TunnelStatusLines(&state, &live, now),
              (Lines{L"守护进程: PID 412", L"cloudflared 进程: PID 3080，已运行 2 天 3:04:05", L"隧道可用连接: 4",
                     L"近一小时重启: 2 次", L"上次退出码: 255（0x000000FF）"}));
    // The metrics address once known; an end by the supervisor says why.
    state.metrics = L"127.0.0.1:54321";
    // The metrics line goes right after the connector line; an exit code of 0 is still printed
    // while hasExit is set.
    state.lastExitCode = 0;
    state.lastEnd = RunEnd::Reload;
    EXPECT_EQ(TunnelStatusLines(&state, &live, now),
              (Lines{L"守护进程: PID 412", L"cloudflared 进程: PID 3080，已运行 2 天 3:04:05", L"metrics 地址: 127.0.0.1:54321",
                     L"隧道可用连接: 4", L"近一小时重启: 2 次", L"上次退出码: 0（0x00000000），由 mosswarden 结束（配置变化）"}));
    // No connector PID and no nextStart gives "等待重启"; with hasExit cleared, the last-exit line is
    // gone.
    state.connectorPid = 0;
    state.hasExit = false;
    ReadyAnswer silent;
    silent.error = L"12029: 无法连接到服务器";
    EXPECT_EQ(TunnelStatusLines(&state, &silent, now),
              (Lines{L"守护进程: PID 412", L"cloudflared 进程: 未运行（等待重启）",
                     L"隧道可用连接: 无应答（12029: 无法连接到服务器）", L"近一小时重启: 2 次"}));
    // With no live answer, the connections line is dropped, leaving the daemon, connector and
    // restart lines.
    EXPECT_EQ(TunnelStatusLines(&state, nullptr, now).size(), 3u);
    // During a wait: when the next start is due, rounded up to whole seconds.
    struct Due {
        uint64_t nextStart;
        const wchar_t* line;
    } dues[] = {
        {now + 37 * second, L"cloudflared 进程: 未运行（37 秒后重启）"},
        {now + 1, L"cloudflared 进程: 未运行（1 秒后重启）"},
        {now, L"cloudflared 进程: 未运行（等待重启）"},
        {now - second, L"cloudflared 进程: 未运行（等待重启）"},
    };
    // Line [1] is the connector line, and partial seconds round up: one tick ahead gives 1 秒,
    // while now or earlier gives "等待重启".
    for (const Due& d : dues) {
        state.nextStart = d.nextStart;
        EXPECT_EQ(TunnelStatusLines(&state, nullptr, now)[1], d.line);
    }
    state.hasExit = true;
    const struct {
        RunEnd end;
        const wchar_t* line;
    } ends[] = {
        {RunEnd::None, L"上次退出码: 0（0x00000000）"},
        {RunEnd::Exited, L"上次退出码: 0（0x00000000）"},
        {RunEnd::Stop, L"上次退出码: 0（0x00000000），由 mosswarden 结束（收到停止信号）"},
        {RunEnd::Unready, L"上次退出码: 0（0x00000000），由 mosswarden 结束（没有可用连接）"},
        {RunEnd::Logoff, L"上次退出码: 0（0x00000000），由 mosswarden 结束（用户注销）"},
        {RunEnd::Shutdown, L"上次退出码: 0（0x00000000），由 mosswarden 结束（系统关机或重启）"},
    };
    // None and Exited append no reason, and each supervisor end appends its own reason.
    for (const auto& e : ends) {
        state.lastEnd = e.end;
        EXPECT_EQ(TunnelStatusLines(&state, nullptr, now).back(), e.line);
    }
}

}  // namespace
}  // namespace mw
