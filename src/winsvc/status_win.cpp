// The facts of the status report, from the service manager, the files, the supervisor and the connector.
#include "winsvc/status.h"

#include "base/handles.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "config/settings.h"
#include "config/token.h"
#include "provision/pe_machine.h"
#include "provision/provision.h"
#include "supervisor/readiness_win.h"
#include "supervisor/run_state.h"
#include "winsvc/lock_down.h"
#include "winsvc/service_control.h"

namespace mw {

std::vector<std::wstring> ReadLogTail(const std::wstring& path, int32_t maxLines) {
    // Shared with the logger of a running supervisor, which may be appending or rotating.
    FileRead how;
    how.sharing = ReadSharing::WritersAndMovers;
    how.limit = kLogTailWindow;
    how.over = OverLimit::Tail;
    std::string bytes;
    if (!ReadFileBytes(path, how, bytes)) return {};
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

// The state file of a supervisor that still runs; false when there is none.
bool ReadLiveRunState(const std::wstring& logDir, RunState* state) {
    std::string text;
    if (!ReadWholeFile(RunStatePath(logDir), text)) return false;
    if (!ParseRunState(text, state)) return false;
    UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, state->supervisorPid));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

StatusReport GatherStatus() {
    StatusReport report;
    report.serviceKnown = QueryTunnelServiceState(&report.serviceState, &report.serviceError);
    report.programPath = ModulePath();
    report.iniPath = DefaultIniPath();
    report.iniExists = FileExists(report.iniPath);
    if (!report.iniExists) return report;
    Config config;
    if (!LoadConfig(report.iniPath, config, &report.loadError)) return report;
    report.configLoaded = true;

    report.connectorPath = JoinPath(config.ini_dir, config.cloudflared.exe);
    report.connectorExists = FileExists(report.connectorPath, &report.connectorSize);
    if (report.connectorExists) {
        report.connectorMachine = DetectPeMachine(report.connectorPath);
        const CapturedRun run = RunConnectorVersion(report.connectorPath, nullptr);
        report.versionKnown = !run.output.empty();
        report.version = run.output;
    }

    report.mode = config.tunnel.mode;
    report.maskedToken = MaskToken(config.tunnel.token);
    report.tokenInspected = config.tunnel.mode == TunnelMode::Token && !config.tunnel.token.empty();
    if (report.tokenInspected) report.token = InspectToken(config.tunnel.token);
    // Where the supervisor of these settings writes its state and its log, log_dir or its fallback.
    const std::wstring logDir = FindLogFolder(config);
    report.supervisorRunning = ReadLiveRunState(logDir, &report.runState);
    const std::wstring readyUrl = ReadyUrl(config.supervisor.metrics);
    report.readinessAsked = report.supervisorRunning && !readyUrl.empty();
    if (report.readinessAsked) report.live = QueryReady(readyUrl);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    report.now = ToU64(now);
    const std::wstring credentials = config.tunnel.mode == TunnelMode::Config ? config.tunnel.credentials : std::wstring();
    report.accessWarnings = InstallAccessWarnings(report.programPath, report.connectorPath, report.iniPath, credentials);

    // The log written last: a daemon started yesterday still writes yesterday's file.
    report.logPath = NewestLog(LogCandidates(logDir), JoinPath(logDir, DailyLogFileName(kLogBaseName, LocalDateStamp())));
    report.logTail = ReadLogTail(report.logPath, 12);
    return report;
}

}  // namespace mw
