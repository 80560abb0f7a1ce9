// The wording of the "status" report.
#include "app/commands/status.h"

#include "base/exit_code.h"
#include "base/text.h"
#include "config/token.h"
#include "winsvc/service_control.h"
#include "winsvc/service_supervision.h"

namespace mw {

// Lines accumulate in printing order. The function returns early at the first stage the report did
// not reach: a missing INI, then a config that could not be loaded.
std::vector<std::wstring> StatusLines(const StatusReport& report) {
    std::vector<std::wstring> lines;
    // When the service state could not be queried, the same line carries the service error text
    // instead.
    lines.push_back(L"服务 mosswarden: " + (report.serviceKnown ? ServiceStateName(report.serviceState) : report.serviceError));
    if (!report.otherServiceIni.empty()) lines.push_back(ServiceSupervisesText(report.otherServiceIni));
    lines.push_back(L"程序路径: " + report.programPath);
    if (!report.iniExists) {
        lines.push_back(report.iniAbsent);
        // The setup hint is added only when iniMissing is set. Otherwise just the iniAbsent reason
        // line appears.
        if (report.iniMissing) lines.push_back(L"尚未初始化：先跑 --ini 生成配置，再跑 --install");
        return lines;
    }
    lines.push_back(L"配置文件: " + report.iniPath);
    if (!report.configLoaded) {
        lines.push_back(L"配置读取失败: " + report.loadError);
        return lines;
    }
    // Who may change the files comes before anything that depends on them.
    for (const std::wstring& warning : report.accessWarnings) lines.push_back(warning);
    for (const std::wstring& warning : report.settingsWarnings) lines.push_back(L"警告: " + warning);
    if (report.connectorExists) {
        // %Iu is the MSVC conversion for size_t, so the size is cast to size_t to match it.
        lines.push_back(FormatText(L"cloudflared: %s (%Iu 字节, %s)", report.connectorPath.c_str(),
                                   static_cast<size_t>(report.connectorSize), report.connectorMachine.c_str()));
        if (report.versionKnown) lines.push_back(L"版本: " + report.version);
        // versionKnown and versionNotRun are checked independently, so either line, both or
        // neither can appear.
        if (report.versionNotRun) lines.push_back(L"版本: 未检查（非管理员可改写 cloudflared 或其目录，不运行它）");
    } else {
        lines.push_back(L"cloudflared: 尚未下载（" + report.connectorPath + L"）");
    }
    lines.push_back(FormatText(L"隧道模式: %s，token: %s", TunnelModeName(report.mode), report.maskedToken.c_str()));
    if (report.tokenInspected) {
        // A malformed token prints its format warning in place of the tunnel ID.
        lines.push_back(report.token.wellFormed ? L"隧道 ID: " + report.token.tunnelId : TokenFormatWarning(report.token));
    }
    // Null pointers tell TunnelStatusLines that no supervisor runs or that readiness was not
    // asked.
    for (const std::wstring& line : TunnelStatusLines(report.supervisorRunning ? &report.runState : nullptr,
                                                      report.readinessAsked ? &report.live : nullptr, report.now)) {
        lines.push_back(line);
    }
    lines.push_back(L"日志: " + report.logPath);
    if (!report.logUnreadable.empty()) {
        lines.push_back(report.logUnreadable);
    } else if (report.logTail.empty()) {
        lines.push_back(L"(日志为空)");
    }
    for (const std::wstring& line : report.logTail) lines.push_back(L"  " + line);
    return lines;
}

// Only the two early stops of StatusLines count as failures. A stopped service or a connector not
// yet downloaded still gives kExitDone.
int StatusExitCode(const StatusReport& report) {
    return report.iniExists && report.configLoaded ? kExitDone : kExitSettings;
}

namespace {

// Why the supervisor ended its last connector, for the line of its exit code.
const wchar_t* EndedWhy(RunEnd end) {
    // Returns null for None and Exited, so the exit-code line then names no reason.
    switch (end) {
        case RunEnd::Stop:
            return L"收到停止信号";
        case RunEnd::Reload:
            return L"配置变化";
        case RunEnd::Unready:
            return L"没有可用连接";
        case RunEnd::Logoff:
            return L"用户注销";
        case RunEnd::Shutdown:
            return L"系统关机或重启";
        case RunEnd::None:
        case RunEnd::Exited:
            break;
    }
    return nullptr;
}

}  // namespace

std::vector<std::wstring> TunnelStatusLines(const RunState* state, const ReadyAnswer* live, uint64_t now) {
    std::vector<std::wstring> lines;
    if (state == nullptr) {
        lines.push_back(L"守护进程: 未运行");
        return lines;
    }
    lines.push_back(FormatText(L"守护进程: PID %u", static_cast<unsigned>(state->supervisorPid)));
    if (state->connectorPid != 0) {
        // A clock behind the start time gives zero instead of wrapping the unsigned difference.
        // For example, 90061 seconds become 1 day with 3661 left, shown as "1 天 1:01:01".
        uint64_t seconds = now > state->connectorStarted ? (now - state->connectorStarted) / kFileTimeSecond : 0;
        const unsigned days = static_cast<unsigned>(seconds / 86400);
        seconds %= 86400;
        std::wstring uptime = FormatText(L"%u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                                         static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
        if (days > 0) uptime = FormatText(L"%u 天 ", days) + uptime;
        lines.push_back(FormatText(L"cloudflared 进程: PID %u，已运行 %s", static_cast<unsigned>(state->connectorPid),
                                   uptime.c_str()));
        if (!state->metrics.empty()) lines.push_back(L"metrics 地址: " + state->metrics);
    } else if (state->nextStart > now) {
        // Rounds up to whole seconds, so 1.2 seconds remaining show as 2, not 0.
        const uint64_t seconds = (state->nextStart - now + kFileTimeSecond - 1) / kFileTimeSecond;
        lines.push_back(FormatText(L"cloudflared 进程: 未运行（%llu 秒后重启）", static_cast<unsigned long long>(seconds)));
    } else {
        // A nextStart at or before now means the restart is due but has not started yet.
        lines.push_back(L"cloudflared 进程: 未运行（等待重启）");
    }
    if (live != nullptr) {
        if (live->answered) {
            // A non-200 answer counts as zero connections, even when it carried a count.
            lines.push_back(FormatText(L"隧道可用连接: %d", int(live->status == 200 ? live->connections : 0)));
        } else {
            lines.push_back(L"隧道可用连接: 无应答（" + live->error + L"）");
        }
    }
    // Trims a copy so that DropOldRestarts leaves the caller's state untouched. The count shown is
    // whatever it keeps.
    RunState recent = *state;
    DropOldRestarts(recent, now);
    lines.push_back(FormatText(L"近一小时重启: %u 次", static_cast<unsigned>(recent.restarts.size())));
    if (state->hasExit) {
        // The same code is printed twice, in decimal and as eight hex digits. For example, 1 shows
        // as "1（0x00000001）".
        std::wstring exit = FormatText(L"上次退出码: %u（0x%08X）", static_cast<unsigned>(state->lastExitCode),
                                       static_cast<unsigned>(state->lastExitCode));
        if (const wchar_t* why = EndedWhy(state->lastEnd)) exit += FormatText(L"，由 mosswarden 结束（%s）", why);
        lines.push_back(exit);
    }
    return lines;
}

}  // namespace mw
