// The facts of the status report, from the service manager, the files, the supervisor and the connector.
#include "winsvc/status.h"

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "config/settings.h"
#include "config/token.h"
#include "provision/pe_machine.h"
#include "provision/provision.h"
#include "supervisor/tunnel_check.h"
#include "winsvc/lock_down.h"
#include "winsvc/service_control.h"
#include "winsvc/service_supervision.h"

namespace mw {

std::vector<std::wstring> ReadLogTail(const std::wstring& path, int32_t maxLines, bool* denied) {
    // Shared with the logger of a running supervisor, which may be appending or rotating.
    FileRead how;
    how.sharing = ReadSharing::WritersAndMovers;
    how.limit = kLogTailWindow;
    how.over = OverLimit::Tail;
    std::string bytes;
    std::wstring cause;
    const bool read = ReadFileBytes(path, how, bytes, &cause);
    if (denied != nullptr) *denied = !read && cause == Win32ErrorText(ERROR_ACCESS_DENIED);
    if (!read) return {};
    return SplitLogTail(bytes, maxLines);
}

namespace {

uint64_t ToU64(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The service log and every daily log of the folder, with their last-write times.
std::vector<std::pair<std::wstring, uint64_t>> LogCandidates(const std::wstring& logDir) {
    std::vector<std::pair<std::wstring, uint64_t>> found;
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(JoinPath(logDir, std::wstring(kLogBaseName) + L"*.log").c_str(), &data));
    if (!find) return found;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            found.emplace_back(JoinPath(logDir, data.cFileName), ToU64(data.ftLastWriteTime));
        }
    } while (FindNextFileW(find.get(), &data));
    return found;
}

}  // namespace

StatusReport GatherStatus(const std::wstring& iniPath) {
    StatusReport report;
    report.serviceKnown = QueryTunnelServiceState(&report.serviceState, &report.serviceError);
    report.iniPath = FullPath(iniPath);
    const ServiceSupervision service = QueryServiceSupervision();
    if (service.installed && service.targetKnown && !SupervisesIni(service, report.iniPath)) {
        report.otherServiceIni = service.target.iniPath;
    }
    report.programPath = ModulePath();
    report.iniExists = IniPresent(report.iniPath, &report.iniAbsent, &report.iniMissing);
    if (!report.iniExists) return report;
    Config config;
    if (!LoadConfig(report.iniPath, config, &report.loadError)) return report;
    report.configLoaded = true;
    report.settingsWarnings = config.warnings;

    report.connectorPath = JoinPath(config.ini_dir, config.cloudflared.exe);
    // Who may change what, before anything runs: an administrator checking for tampering must not run
    // the tampered file.
    const std::wstring credentials = config.tunnel.mode == TunnelMode::Config ? config.tunnel.credentials : std::wstring();
    const StatusAccess access = CheckStatusAccess(report.programPath, report.connectorPath, report.iniPath, credentials);
    report.accessWarnings = access.warnings;
    report.connectorExists = FileExists(report.connectorPath, &report.connectorSize);
    if (report.connectorExists) {
        report.connectorMachine = DetectPeMachine(report.connectorPath);
        report.versionNotRun = !access.connectorRunnable;
        if (access.connectorRunnable) {
            const CapturedRun run = RunConnectorVersion(report.connectorPath, nullptr);
            report.versionKnown = !run.output.empty();
            report.version = run.output;
        }
    }

    report.mode = config.tunnel.mode;
    report.maskedToken = MaskToken(config.tunnel.token);
    report.tokenInspected = config.tunnel.mode == TunnelMode::Token && !config.tunnel.token.empty();
    if (report.tokenInspected) report.token = InspectToken(config.tunnel.token);
    // Where the supervisor of these settings writes its state and its log, log_dir or its fallback.
    const std::wstring logDir = FindLogFolder(config);
    const TunnelCheck tunnel = CheckTunnel(config);
    report.supervisorRunning = tunnel.verdict != TunnelVerdict::Unsupervised;
    report.runState = tunnel.state;
    report.readinessAsked = tunnel.asked;
    report.live = tunnel.ready;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    report.now = ToU64(now);

    // The log written last: a daemon started yesterday still writes yesterday's file.
    report.logPath = NewestLog(LogCandidates(logDir), JoinPath(logDir, DailyLogFileName(kLogBaseName, LocalDateStamp())));
    bool denied = false;
    report.logTail = ReadLogTail(report.logPath, 12, &denied);
    if (denied && !IsElevated()) report.logUnreadable = AccessDeniedText(L"读取日志", report.logPath);
    return report;
}

}  // namespace mw
