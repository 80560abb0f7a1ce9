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

TEST(StatusLines, AsFarAsTheGatheringGot) {
    const Lines head = {L"服务 mosswarden: 服务未安装", L"程序路径: C:\\m\\mosswarden.exe", L"配置文件: C:\\m\\mosswarden.ini"};
    const struct {
        const char* what;
        std::function<void(StatusReport&)> change;
        Lines tail;  // the lines after the first three
    } cases[] = {
        {"no INI: four lines",
         [](StatusReport& r) {
             r = StatusReport();
             r.serviceError = L"服务未安装";
             r.programPath = L"C:\\m\\mosswarden.exe";
             r.iniPath = L"C:\\m\\mosswarden.ini";
         },
         {}},
        {"an INI that cannot be read ends the report",
         [](StatusReport& r) {
             r.configLoaded = false;
             r.loadError = L"读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)";
         },
         {L"配置读取失败: 读取配置失败: C:\\m\\mosswarden.ini (5: 拒绝访问。)"}},
        {"nothing there yet", [](StatusReport&) {},
         {L"cloudflared: 尚未下载（C:\\m\\cloudflared.exe）", L"隧道模式: token，token: (none)", L"守护进程: 未运行",
          L"日志: C:\\m\\logs\\mosswarden-20260102.log", L"(日志为空)"}},
        {"a connector that gives no version line, a malformed token, warnings and a tail",
         [](StatusReport& r) {
             r.serviceKnown = true;
             r.serviceState = 4;
             r.connectorExists = true;
             r.connectorSize = 1126400;
             r.connectorMachine = L"unknown";
             r.maskedToken = L"****";
             r.tokenInspected = true;
             r.token.problem = L"不是 base64";
             r.accessWarnings = {L"警告: C:\\m 可被非管理员写入（AU）"};
             r.logTail = {L"first", L"second"};
         },
         {L"cloudflared: C:\\m\\cloudflared.exe (1126400 字节, unknown)", L"隧道模式: token，token: ****",
          L"token 格式不对：不是 base64（复制不全？）", L"守护进程: 未运行", L"警告: C:\\m 可被非管理员写入（AU）",
          L"日志: C:\\m\\logs\\mosswarden-20260102.log", L"  first", L"  second"}},
        {"a connector a non-administrator may change is not run",
         [](StatusReport& r) {
             r.connectorExists = true;
             r.connectorSize = 1126400;
             r.connectorMachine = L"amd64";
             r.versionNotRun = true;
             r.accessWarnings = {L"警告: C:\\m\\cloudflared.exe 可被非管理员写入（BU）"};
         },
         {L"cloudflared: C:\\m\\cloudflared.exe (1126400 字节, amd64)", L"版本: 未检查（非管理员可改写 cloudflared 或其目录，不运行它）",
          L"隧道模式: token，token: (none)", L"守护进程: 未运行", L"警告: C:\\m\\cloudflared.exe 可被非管理员写入（BU）",
          L"日志: C:\\m\\logs\\mosswarden-20260102.log", L"(日志为空)"}},
        {"a running tunnel",
         [](StatusReport& r) {
             r.connectorExists = true;
             r.connectorSize = 1126400;
             r.connectorMachine = L"amd64";
             r.versionKnown = true;
             r.version = L"cloudflared version 2023.10.0";
             r.mode = TunnelMode::Config;
             r.tokenInspected = true;
             r.token.wellFormed = true;
             r.token.tunnelId = L"0c8f3e4a-1111-2222-3333-444455556666";
             r.supervisorRunning = true;
             r.runState.supervisorPid = 412;
             r.readinessAsked = true;
             r.live.error = L"12029: 无法连接到服务器";
             r.logTail = {L"line"};
         },
         {L"cloudflared: C:\\m\\cloudflared.exe (1126400 字节, amd64)", L"版本: cloudflared version 2023.10.0",
          L"隧道模式: config，token: (none)", L"隧道 ID: 0c8f3e4a-1111-2222-3333-444455556666", L"守护进程: PID 412",
          L"cloudflared 进程: 未运行（等待重启）", L"隧道可用连接: 无应答（12029: 无法连接到服务器）", L"近一小时重启: 0 次",
          L"日志: C:\\m\\logs\\mosswarden-20260102.log", L"  line"}},
    };
    for (const auto& c : cases) {
        StatusReport report = Loaded();
        c.change(report);
        Lines expected = head;
        if (!report.iniExists) {
            expected.back() += L"（不存在）";
            expected.push_back(L"尚未初始化：先跑 --ini 生成配置，再跑 --install");
        }
        if (report.serviceKnown) expected.front() = L"服务 mosswarden: RUNNING";
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(StatusLines(report), expected) << c.what;
    }
}

TEST(TunnelStatusLines, FromTheStateFileAndTheLiveAnswer) {
    EXPECT_EQ(TunnelStatusLines(nullptr, nullptr, 0), (Lines{L"守护进程: 未运行"}));
    const uint64_t second = 10000000ULL;
    const uint64_t now = 500000 * kFileTimeHour / 3600 * 3600;
    RunState state;
    state.supervisorPid = 412;
    state.connectorPid = 3080;
    state.connectorStarted = now - (2 * 86400 + 3 * 3600 + 4 * 60 + 5) * second;
    state.hasExit = true;
    state.lastExitCode = 255;
    state.restarts = {now - 2 * kFileTimeHour, now - 600 * second, now - 60 * second};
    ReadyAnswer live;
    live.answered = true;
    live.status = 200;
    live.connections = 4;
    EXPECT_EQ(TunnelStatusLines(&state, &live, now),
              (Lines{L"守护进程: PID 412", L"cloudflared 进程: PID 3080，已运行 2 天 3:04:05", L"隧道可用连接: 4",
                     L"近一小时重启: 2 次", L"上次退出码: 255（0x000000FF）"}));
    state.connectorPid = 0;
    state.hasExit = false;
    ReadyAnswer silent;
    silent.error = L"12029: 无法连接到服务器";
    EXPECT_EQ(TunnelStatusLines(&state, &silent, now),
              (Lines{L"守护进程: PID 412", L"cloudflared 进程: 未运行（等待重启）",
                     L"隧道可用连接: 无应答（12029: 无法连接到服务器）", L"近一小时重启: 2 次"}));
    EXPECT_EQ(TunnelStatusLines(&state, nullptr, now).size(), 3u);
}

}  // namespace
}  // namespace mw
