// The supervisor loop: provision, write config.yml, start, watch, restart, reload, stop.
#include "supervisor/supervisor.h"

#include <utility>

#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "base/win.h"
#include "config/loader.h"
#include "config/yaml.h"
#include "provision/provision.h"
#include "supervisor/analyzer.h"
#include "supervisor/connector_args.h"
#include "supervisor/events.h"
#include "supervisor/leftovers_win.h"
#include "supervisor/load_check.h"
#include "supervisor/loop_rules.h"
#include "supervisor/readiness.h"
#include "supervisor/readiness_win.h"
#include "supervisor/run_state.h"

namespace mw {

namespace {

void WriteBanner(Logger& log, const Config& config) {
    OsVersionInfo os = GetOsVersionInfo();
    BannerFacts facts;
    facts.osText = DescribeOs(os);
    facts.atLeastWin7 = os.atLeastWin7;
    facts.archWord = BuildArchWord();
    facts.elevated = IsElevated();
    facts.modulePath = ModulePath();
    for (const LogLine& line : StartBannerLines(config, facts)) log.Write(line.level, line.text);
}

uint64_t FileTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The settings the loop runs with, and the INI file's time stamp when they were read.
struct IniWatch {
    Config config;
    uint64_t stamp = 0;

    // True once when the file's time stamp moved: the new settings replace `config` (a failed load
    // keeps the old ones, with a WARN). The caller writes config.yml from them.
    bool Reload(Logger& log, const wchar_t* announcement) {
        const std::wstring iniPath = config.ini_path;
        uint64_t now = FileLastWriteTime(iniPath);
        if (now == 0 || now == stamp) return false;
        stamp = now;
        log.Write(L"INFO", announcement);
        Config fresh;
        std::wstring error;
        if (LoadConfig(iniPath, fresh, &error)) {
            for (const std::wstring& secret : ConfigSecrets(fresh)) log.AddSecret(secret);
            for (const std::wstring& warning : fresh.warnings) log.Write(L"WARN", warning);
            config = std::move(fresh);
            ReportSupervisorEvent(SupervisorEvent::IniReloaded, {iniPath});
        } else {
            log.Write(L"WARN", L"重新加载配置失败，继续用旧配置: " + error);
            ReportSupervisorEvent(SupervisorEvent::IniReloadFailed, {iniPath, error});
        }
        RunLoadCheck(config);
        return true;
    }
};

const wchar_t kIniChangedRestart[] = L"检测到 mosswarden.ini 变化，重启 cloudflared";
const wchar_t kIniChangedReload[] = L"检测到 mosswarden.ini 变化，重新加载配置";

enum class WaitEnd { Elapsed, Stopped, IniChanged };

// Waits the seconds in short slices, ending early on a stop or a saved INI (which is loaded).
WaitEnd WaitWatchingIni(const StopSignal& stop, Logger& log, IniWatch& ini, int32_t seconds) {
    const uint64_t end = GetTickCount64() + WaitMilliseconds(seconds);
    for (;;) {
        if (ini.Reload(log, kIniChangedReload)) return WaitEnd::IniChanged;
        uint64_t now = GetTickCount64();
        if (now >= end) return stop.Requested() ? WaitEnd::Stopped : WaitEnd::Elapsed;
        uint64_t slice = end - now < 500 ? end - now : 500;
        if (stop.Wait(static_cast<uint32_t>(slice))) return WaitEnd::Stopped;
    }
}

// How one connector run ended, as the watch saw it.
struct WatchEnd {
    bool iniChanged = false;
    bool unready = false;
};

// The loop and what it carries from one connector run to the next.
class SupervisorLoop {
public:
    SupervisorLoop(const StopSignal& stop, Logger& log, const HostJob& hostJob, const Config& initial,
                   const std::wstring& statePath)
        : stop_(stop), log_(log), hostJob_(hostJob), statePath_(statePath) {
        ini_.config = initial;
        ini_.stamp = FileLastWriteTime(initial.ini_path);
        // Settings below are read from ini_.config at each use: a reload may replace them at any wait.
        delay_ = ini_.config.supervisor.restart_delay;
        state_.supervisorPid = GetCurrentProcessId();
    }

    // One turn: provision, start, watch, then wait for the next. False once the loop is to end.
    bool Cycle() {
        ini_.Reload(log_, kIniChangedReload);
        ProvisionCaller caller;
        caller.stop = &stop_;
        caller.hostJob = &hostJob_;
        caller.elevated = IsElevated();  // so is the service, as LocalSystem
        ProvenConnector connector;
        if (!EnsureConnector(ini_.config, false, caller, &connector)) return AfterProvisionFailed();
        // A copy: the settings this connector runs with, also after a reload replaces ini_.config.
        const Config config = ini_.config;
        if (!StartConnector(config, std::move(connector))) return AfterStartFailed();
        RecordStart(config);
        WatchEnd watched = Watch(config.supervisor);
        bool stopped = stop_.Requested();
        uint32_t exitCode = EndRun();
        if (stopped) {
            log_.Write(L"INFO", L"收到停止信号，退出");
            return false;
        }
        return AfterExit(exitCode, watched);
    }

private:
    bool AfterProvisionFailed() {
        if (stop_.Requested()) return false;
        log_.Write(L"ERROR", FormatText(L"%d 秒后重试", delay_));
        ReportSupervisorEvent(SupervisorEvent::ProvisionFailed, {FormatText(L"%d", delay_)});
        WaitEnd waited = WaitWatchingIni(stop_, log_, ini_, delay_);
        if (waited == WaitEnd::Stopped) return false;
        if (waited == WaitEnd::IniChanged) {
            delay_ = ini_.config.supervisor.restart_delay;
        } else {
            delay_ = NextBackoff(delay_, ini_.config.supervisor.max_restart_delay);
        }
        return true;
    }

    // Written before every start in both modes; only config mode passes it to the connector.
    std::wstring WriteYml(const Config& config) {
        std::wstring ymlPath = config.tunnel.config_file;
        std::wstring error;
        if (WriteConfigYml(config, &ymlPath, &error)) {
            if (!ymlAnnounced_) {
                log_.Write(L"INFO", L"已生成 " + ymlPath);
                ymlAnnounced_ = true;
            }
        } else {
            log_.Write(L"ERROR", error);
        }
        return ymlPath;
    }

    // Takes the proven connector's handle along and lets it go only once the start has returned, so
    // that the file cannot be changed between its proof and its start.
    bool StartConnector(const Config& config, ProvenConnector connector) {
        ChildOptions options;
        options.exe = connector.path;
        options.args = BuildConnectorArgs(config, WriteYml(config));
        options.workingDir = config.ini_dir;
        options.extraEnv = BuildConnectorEnvironment(config);
        options.handler = [this](const std::wstring& line) { AnalyzeConnectorLine(log_, run_, line); };
        options.hostJob = &hostJob_;
        run_.Reset(GetTickCount64());
        log_.Write(L"INFO", L"启动: \"" + connector.path + L"\" " + options.args);
        if (config.tunnel.mode == TunnelMode::Token && !config.tunnel.token.empty()) {
            log_.Write(L"INFO", L"(token 通过环境变量 TUNNEL_TOKEN 传入，不出现在命令行里)");
        }
        ChildStart start = child_.Start(options);
        if (start.started) return true;
        log_.Write(L"ERROR", L"拉起 cloudflared 失败: " + start.text);
        child_.Close();
        return false;
    }

    bool AfterStartFailed() {
        if (WaitWatchingIni(stop_, log_, ini_, delay_) == WaitEnd::Stopped) return false;
        delay_ = NextBackoff(delay_, ini_.config.supervisor.max_restart_delay);
        return true;
    }

    void RecordStart(const Config& config) {
        log_.Write(L"INFO", FormatText(L"cloudflared 已启动，PID %u", static_cast<unsigned>(child_.ProcessId())));
        ReportSupervisorEvent(SupervisorEvent::ConnectorStarted,
                              {FormatText(L"%u", static_cast<unsigned>(child_.ProcessId()))});
        const uint64_t nowFile = FileTimeNow();
        if (started_) state_.restarts.push_back(nowFile);
        started_ = true;
        DropOldRestarts(state_, nowFile);
        state_.connectorPid = child_.ProcessId();
        state_.connectorStarted = nowFile;
        state_.readyConnections = ReadyUrl(config.supervisor.metrics).empty() ? -1 : 0;
        SaveRunState(state_, statePath_);
    }

    // Checks every 500 ms until the child exits, the INI file changes (reload, then kill), the tunnel
    // stays unready too long (kill) or a stop. The pause waits on the child itself, so an exit is seen
    // at once rather than at the next check. /ready is asked every kReadyPollSeconds. `settings` are
    // those the connector was started with: a reload ends the run.
    WatchEnd Watch(const SupervisorSettings& settings) {
        WatchEnd end;
        uint64_t lastWarnTick = 0;
        const std::wstring readyUrl = ReadyUrl(settings.metrics);
        ReadinessWatch readiness;
        readiness.readySinceTick = run_.startTick;
        uint64_t nextPoll = run_.startTick + kReadyPollSeconds * 1000;
        for (;;) {
            if (stop_.Requested()) return end;
            if (!child_.IsRunning()) return end;
            if (ini_.Reload(log_, kIniChangedRestart)) {
                child_.Terminate(0);
                end.iniChanged = true;
                return end;
            }
            uint64_t now = GetTickCount64();
            if (run_.registered.load(std::memory_order_relaxed)) {
                registeredTick_ = now;
            } else if (RegistrationWarningDue(now, registeredTick_, settings.heartbeat_warn_sec, lastWarnTick)) {
                log_.Write(L"WARN", FormatText(L"已 %u 秒未看到 \"Registered tunnel connection\"，隧道可能没通",
                                               static_cast<unsigned>((now - registeredTick_) / 1000)));
            }
            if (!readyUrl.empty() && now >= nextPoll) {
                if (PollReadiness(readyUrl, settings, readiness, &nextPoll)) {
                    end.unready = true;
                    return end;
                }
            }
            child_.Wait(500);
        }
    }

    // Asks /ready once; true when the tunnel stayed unready too long and the connector was killed.
    bool PollReadiness(const std::wstring& readyUrl, const SupervisorSettings& settings, ReadinessWatch& readiness,
                       uint64_t* nextPoll) {
        ReadyAnswer answer = QueryReady(readyUrl);
        uint64_t now = GetTickCount64();
        *nextPoll = now + kReadyPollSeconds * 1000;
        ReadinessStep step = ObserveReadiness(readiness, answer, now, settings.unready_restart_sec);
        if (!step.info.empty()) {
            log_.Write(L"INFO", step.info);
            state_.readyConnections = readiness.lastCount;
            SaveRunState(state_, statePath_);
        }
        if (!step.restart) return false;
        log_.Write(L"WARN", step.warn);
        ReportSupervisorEvent(SupervisorEvent::TunnelNotReady,
                              {FormatText(L"%u", static_cast<unsigned>((now - readiness.readySinceTick) / 1000))});
        child_.Terminate(0);
        return true;
    }

    // Kills what is left of the run and records its exit code.
    uint32_t EndRun() {
        child_.Terminate(0);
        uint32_t exitCode = child_.ExitCode();
        child_.Close();
        state_.connectorPid = 0;
        state_.hasExit = true;
        state_.lastExitCode = exitCode;
        state_.readyConnections = -1;
        SaveRunState(state_, statePath_);
        return exitCode;
    }

    bool AfterExit(uint32_t exitCode, const WatchEnd& watched) {
        log_.Write(L"WARN", ExitLine(exitCode));
        ReportSupervisorEvent(SupervisorEvent::ConnectorExited,
                              {FormatText(L"%u（0x%08X）", static_cast<unsigned>(exitCode), static_cast<unsigned>(exitCode))});
        const uint64_t lived = GetTickCount64() - run_.startTick;
        int32_t wait = ini_.config.supervisor.restart_delay;
        if (!watched.iniChanged && RunCountsAsFailure(run_.registered.load(), lived, watched.unready)) {
            wait = delay_;
            delay_ = NextBackoff(delay_, ini_.config.supervisor.max_restart_delay);
        } else {
            delay_ = ini_.config.supervisor.restart_delay;
        }
        log_.Write(L"INFO", FormatText(L"%d 秒后重启", wait));
        return WaitWatchingIni(stop_, log_, ini_, wait) != WaitEnd::Stopped;
    }

    const StopSignal& stop_;
    Logger& log_;
    const HostJob& hostJob_;
    const std::wstring statePath_;
    IniWatch ini_;
    int32_t delay_ = 0;
    bool ymlAnnounced_ = false;
    // The registration warning counts from the last time the tunnel was seen registered, across
    // restarts: a connector that exits at once would otherwise restart the clock every time.
    uint64_t registeredTick_ = GetTickCount64();
    RunState state_;
    bool started_ = false;
    ConnectorRunState run_;
    // Declared after `run_`: the child's pump thread uses it, so the child must go first.
    ChildProcess child_;
};

}  // namespace

void RunSupervisor(const StopSignal& stop, const Config& initial, const std::wstring& logDirectory,
                   const HostJob& hostJob) {
    Logger& log = Logger::Instance();
    WriteBanner(log, initial);
    EndLeftoverConnectors(log, initial, hostJob);
    SupervisorLoop loop(stop, log, hostJob, initial, RunStatePath(logDirectory));
    while (!stop.Requested() && loop.Cycle()) {
    }
    log.Write(L"INFO", L"mosswarden 已退出");
    log.Close();
}

}  // namespace mw
