// Pure rules of the supervisor loop, kept apart from the Win32 calls so they are tested with tables.
#include "supervisor/loop_rules.h"

#include "base/text.h"
#include "config/token.h"
#include "config/yaml.h"
#include "supervisor/connector_args.h"
#include "supervisor/metrics.h"
#include "supervisor/readiness.h"

namespace mw {

// The lines come in a fixed order: the host facts, the INI path, every load warning, the mode's
// lines, and the metrics warning last.
std::vector<LogLine> StartBannerLines(const Config& config, const BannerFacts& facts) {
    std::vector<LogLine> lines;
    lines.push_back({L"INFO", L"================ mosswarden 启动 ================"});
    lines.push_back({L"INFO", L"系统: " + facts.osText});
    lines.push_back({L"INFO", FormatText(L"进程位数: %s，管理员: %s", facts.archWord.c_str(),
                                         facts.elevated ? L"是" : L"否")});
    lines.push_back({L"INFO", L"程序: " + facts.modulePath});
    lines.push_back({L"INFO", L"配置: " + config.ini_path});
    for (const std::wstring& warning : config.warnings) lines.push_back({L"WARN", warning});
    lines.push_back({L"INFO", FormatText(L"隧道模式: %s，cloudflared %s (%s)", TunnelModeName(config.tunnel.mode),
                                         config.cloudflared.version.c_str(), config.cloudflared.arch.c_str())});
    if (!facts.atLeastWin7) lines.push_back({L"WARN", L"系统低于 Windows 7，本程序未在该环境验证过"});
    if (config.tunnel.mode == TunnelMode::Token) {
        if (config.tunnel.token.empty()) {
            lines.push_back({L"WARN", L"token 为空：cloudflared 会立即退出，填好 token 之前隧道不会启动。"});
            lines.push_back({L"WARN", L"到 Zero Trust 控制台 Networks -> Tunnels 创建隧道，把 token 填进 [tunnel] token="});
        } else {
            // The token is logged only in masked form. A malformed token adds a warning but the
            // lines go on as usual.
            lines.push_back({L"INFO", L"隧道 token: " + MaskToken(config.tunnel.token)});
            TokenFacts token = InspectToken(config.tunnel.token);
            if (!token.wellFormed) lines.push_back({L"WARN", TokenFormatWarning(token)});
        }
    } else {
        lines.push_back({L"INFO", L"config.yml: " + config.tunnel.config_file});
        // Warns only when both are empty; either one alone is enough to pass.
        if (config.tunnel.tunnel_id.empty() && config.tunnel.credentials.empty()) {
            lines.push_back(
                {L"WARN", L"config 模式但 tunnel_id / credentials 都没填，cloudflared 会报缺少隧道信息"});
        }
    }
    if (ChooseMetrics(config.supervisor.metrics).kind == MetricsKind::Unchecked) {
        lines.push_back({L"WARN", L"metrics=" + config.supervisor.metrics + L" 不是本机的 主机:端口，不做就绪检查"});
    }
    return lines;
}

// A run that registered, or that lived at least kHealthyRunMs, does not count as a failure,
// whatever made it end.
bool RunCountsAsFailure(bool registered, uint64_t livedMs) { return !registered && livedMs < kHealthyRunMs; }

int32_t NextBackoff(int32_t delay, int32_t maxDelay) {
    // Doubling in 64 bits keeps a delay near the int32 limit from wrapping before the cap. For
    // example, delay 20 with max 60 gives 40, and delay 40 gives 60.
    int64_t doubled = static_cast<int64_t>(delay) * 2;
    return doubled > maxDelay ? maxDelay : static_cast<int32_t>(doubled);
}

uint32_t WaitMilliseconds(int64_t seconds) {
    // 0xFFFFFFFF is INFINITE to the Win32 wait calls, so the largest finite wait stops one short.
    // For example, 3 seconds gives 3000, while 5,000,000 seconds exceeds 4,294,967 and is capped
    // at 4,294,967,294 ms.
    const int64_t largestFinite = 0xFFFFFFFELL;
    if (seconds <= 0) return 0;
    if (seconds > largestFinite / 1000) return static_cast<uint32_t>(largestFinite);
    return static_cast<uint32_t>(seconds * 1000);
}

bool RegistrationWarningDue(uint64_t now, uint64_t startTick, int32_t heartbeatSec, uint64_t& lastWarnTick) {
    if (heartbeatSec <= 0) return false;
    uint64_t limit = static_cast<uint64_t>(heartbeatSec) * 1000;
    // Nothing is due within the first heartbeat after the start, and a zero lastWarnTick means no
    // warning has been given yet. With a 60 s heartbeat and a start at 0, a warning is due at
    // 61000 ms, which is stored, and the next is due only after 121000 ms.
    if (now - startTick <= limit) return false;
    if (lastWarnTick != 0 && now - lastWarnTick <= limit) return false;
    lastWarnTick = now;
    return true;
}

std::wstring ExitLine(uint32_t exitCode) {
    return FormatText(L"cloudflared 退出，退出码 %u（0x%08X）", static_cast<unsigned>(exitCode),
                      static_cast<unsigned>(exitCode));
}

std::wstring StopNoticedText(StopReason reason) {
    switch (reason) {
        case StopReason::Logoff:
            return L"用户注销，退出";
        case StopReason::Shutdown:
            return L"系统关机或重启，退出";
        case StopReason::Request:
            break;
    }
    // Request, and any value outside the switch, gets the plain stop text.
    return L"收到停止信号，退出";
}

uint32_t GraceMilliseconds(int32_t stopTimeoutSec, uint32_t stopLimitMs) {
    // Takes the smaller of the setting and the hosting's limit: 30 s against a 20000 ms limit
    // gives 20000. A zero or negative setting gives 0.
    const uint32_t wanted = WaitMilliseconds(stopTimeoutSec);
    return wanted < stopLimitMs ? wanted : stopLimitMs;
}

std::wstring AskExitText(uint32_t pid) { return FormatText(L"请求 cloudflared 退出（PID %u）", unsigned(pid)); }

std::wstring ExitedAfterText(uint64_t milliseconds) {
    return FormatText(L"cloudflared 已退出（用时 %llu ms）", static_cast<unsigned long long>(milliseconds));
}

std::wstring NotExitedText(uint32_t graceMs) {
    // Rounds up to whole seconds, so a 20500 ms grace reads as 21.
    return FormatText(L"%u 秒内没有退出，强制结束", unsigned((graceMs + 999) / 1000));
}

std::wstring KillAtOnceText(uint32_t pid) {
    return FormatText(L"stop_timeout=0，直接结束 cloudflared（PID %u）", unsigned(pid));
}

std::wstring AskFailedText(const std::wstring& why) { return L"无法请求 cloudflared 退出，强制结束: " + why; }

namespace {

// The settings that choose and prove the connector file.
bool SameConnectorFile(const CloudflaredSettings& a, const CloudflaredSettings& b) {
    // A change in any of these makes DecideReload return StopFirstForFile before anything else is
    // compared.
    return a.version == b.version && a.exe == b.exe && a.arch == b.arch && a.sha256 == b.sha256 &&
           a.sha_required == b.sha_required;
}

// Everything else a connector is started with. The metrics setting is compared as written: "auto"
// stays "auto" whichever port a run was given.
bool SameLaunch(const Config& a, const Config& b) {
    const std::wstring ymlA = ConfigYmlPath(a);
    const std::wstring ymlB = ConfigYmlPath(b);
    if (BuildConnectorArgs(a, ymlA) != BuildConnectorArgs(b, ymlB)) return false;
    // The environment carries the token, so a changed token counts as a changed launch even though
    // the arguments never hold it.
    if (BuildConnectorEnvironment(a, ChooseMetrics(a.supervisor.metrics).address) !=
        BuildConnectorEnvironment(b, ChooseMetrics(b.supervisor.metrics).address)) {
        return false;
    }
    // Compared as well, since the connector's paths are planned from this folder.
    if (a.ini_dir != b.ini_dir) return false;
    // The generated config.yml is compared only in config mode; in token mode its content plays no
    // part.
    return a.tunnel.mode != TunnelMode::Config || BuildConfigYml(a) == BuildConfigYml(b);
}

}  // namespace

ReloadStep DecideReload(const Config& running, const Config& next) {
    // Checked first, so a file change always stops the old run, even when nothing else changed.
    if (!SameConnectorFile(running.cloudflared, next.cloudflared)) return ReloadStep::StopFirstForFile;
    if (SameLaunch(running, next)) return ReloadStep::Keep;
    const MetricsChoice before = ChooseMetrics(running.supervisor.metrics);
    const MetricsChoice after = ChooseMetrics(next.supervisor.metrics);
    // Two runs cannot share one fixed port or one unchecked address, so those cases stop the old
    // run first. Any other pair, such as two different fixed ports, starts the new run beside the
    // old one.
    const bool samePort = before.kind == MetricsKind::Fixed && after.kind == MetricsKind::Fixed && before.port == after.port;
    const bool sameAddress = before.kind == MetricsKind::Unchecked && after.kind == MetricsKind::Unchecked &&
                             before.address == after.address;
    return samePort || sameAddress ? ReloadStep::StopFirstForPort : ReloadStep::StartBeside;
}

std::wstring ReloadText(ReloadStep step, uint32_t pid) {
    switch (step) {
        case ReloadStep::Keep:
            return FormatText(L"改动不涉及 cloudflared，它继续运行（PID %u）", unsigned(pid));
        case ReloadStep::StartBeside:
            return FormatText(L"cloudflared 的配置变了：先启动新的，新的就绪后再停旧的（PID %u）", unsigned(pid));
        case ReloadStep::StopFirstForPort:
            return L"cloudflared 的配置变了，重启 cloudflared（metrics 端口固定，新旧两个不能同时运行）";
        case ReloadStep::StopFirstForFile:
            return L"cloudflared 的版本或文件设置变了，重启 cloudflared";
    }
    // Reached only for a value outside the enum.
    return std::wstring();
}

std::wstring TakeOverReadyText(uint32_t oldPid) {
    return FormatText(L"新的 cloudflared 已就绪，停止旧的（PID %u）", unsigned(oldPid));
}

std::wstring TakeOverLateText(int32_t seconds, uint32_t oldPid) {
    return FormatText(L"新的 cloudflared %d 秒内没有就绪，照样换用它，停止旧的（PID %u）", int(seconds), unsigned(oldPid));
}

std::wstring TakeOverAfterExitText(uint32_t newPid) {
    return FormatText(L"旧的 cloudflared 已退出，由新的接替（PID %u）", unsigned(newPid));
}

std::wstring NewRunFailedText(uint32_t exitCode, uint32_t oldPid) {
    return FormatText(L"新的 cloudflared 没等到就绪就退出了，退出码 %u（0x%08X）；旧的继续运行（PID %u），改好 ini 保存后再换",
                      unsigned(exitCode), unsigned(exitCode), unsigned(oldPid));
}

int32_t TakeOverLimitSeconds(const SupervisorSettings& settings) {
    // A zero or negative unready_restart_sec falls back to 300 seconds.
    return settings.unready_restart_sec > 0 ? settings.unready_restart_sec : 300;
}

}  // namespace mw
