// The tunnel check on Windows: the state file, the processes it names, the metrics port and its owner.
#include "supervisor/tunnel_check.h"

#include "base/handles.h"
#include "base/paths.h"
#include "base/process_tree_win.h"
#include "base/win.h"
#include "config/loader.h"
#include "supervisor/metrics.h"
#include "supervisor/readiness_win.h"

namespace mw {

namespace {

ProcessFacts FactsOf(uint32_t pid) {
    ProcessFacts facts;
    if (pid == 0) return facts;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) {
        // Another user's process (the service's, for a standard user) may be waited on but not read.
        if (GetLastError() != ERROR_ACCESS_DENIED) return facts;
        process.reset(OpenProcess(SYNCHRONIZE, FALSE, pid));
        facts.running = !process || WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
        return facts;
    }
    facts.running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
    facts.started = ProcessStartTime(process.get());
    facts.image = ProcessImagePath(process.get());
    facts.readable = facts.started != 0 && !facts.image.empty();
    return facts;
}

}  // namespace

TunnelCheck CheckTunnel(const Config& config) {
    TunnelCheck check;
    const std::wstring iniPath = FullPath(config.ini_path);
    RunState& state = check.state;
    // Whether other INIs sit beside this one may have changed since its supervisor chose the name.
    const std::wstring logDir = FindLogFolder(config);
    bool found = false;
    for (bool neighbours : {true, false}) {
        std::string text;
        found = ReadWholeFile(RunStatePath(logDir, config.ini_path, neighbours), text) && ParseRunState(text, &state) &&
                SamePath(state.iniPath, iniPath) &&
                IsRecordedProcess(state.supervisorStarted, state.supervisorImage, FactsOf(state.supervisorPid));
        if (found) break;
    }
    if (!found) {
        check.verdict = TunnelVerdict::Unsupervised;
        state = RunState();
    } else if (state.connectorPid == 0 ||
               !IsRecordedProcess(state.connectorStarted, state.connectorImage, FactsOf(state.connectorPid))) {
        check.verdict = TunnelVerdict::Waiting;
        state.connectorPid = 0;
    } else if (state.metrics.empty()) {
        check.verdict = config.supervisor.metrics.empty() ? TunnelVerdict::ReadinessOff : TunnelVerdict::PortUnknown;
        check.asked = check.verdict == TunnelVerdict::PortUnknown;
    } else {
        // Asked first, then the port's owner: an answer counts only when its socket is the connector's
        // after the answer came.
        check.ready = QueryReady(ReadyUrl(state.metrics));
        std::vector<TcpListener> listeners;
        ListTcpListeners(&listeners);
        check.verdict = JudgeAnswer(check.ready, PortOfAddress(state.metrics), state.connectorPid, listeners);
        check.asked = true;
    }
    if (check.verdict != TunnelVerdict::Answered) {
        check.problem = TunnelProblemText(check.verdict, state, check.ready, iniPath);
        check.ready.answered = false;
        check.ready.error = check.problem;
    }
    return check;
}

HealthAnswer QueryHealth(const std::wstring& iniPath) {
    HealthAnswer health;
    health.iniPath = FullPath(iniPath);
    Config config;
    if (FileExists(iniPath) && !LoadConfig(iniPath, config, &health.settingsError)) return health;
    if (config.ini_path.empty()) ApplyIniEntries({}, iniPath, config);
    health.check = CheckTunnel(config);
    return health;
}

}  // namespace mw
