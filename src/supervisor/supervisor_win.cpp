// The supervisor loop: provision, write config.yml, start, watch, restart, reload, stop.
#include "supervisor/supervisor.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/handles.h"
#include "base/interrupt.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/process_tree_win.h"
#include "base/stop_signal.h"
#include "base/tcp_listeners.h"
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
#include "supervisor/metrics.h"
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
    // keeps the old ones, with a WARN, and returns false). The caller decides what the new settings
    // change.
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
            RunLoadCheck(config);
            return true;
        }
        log.Write(L"WARN", L"重新加载配置失败，继续用旧配置: " + error);
        ReportSupervisorEvent(SupervisorEvent::IniReloadFailed, {iniPath, error});
        RunLoadCheck(config);
        return false;
    }
};

const wchar_t kIniChanged[] = L"检测到 mosswarden.ini 变化，重新加载配置";

enum class WaitEnd { Elapsed, Stopped, IniChanged };

// Waits the seconds in short slices, ending early on a stop or a saved INI (which is loaded).
WaitEnd WaitWatchingIni(const StopSignal& stop, Logger& log, IniWatch& ini, int32_t seconds) {
    const uint64_t end = GetTickCount64() + WaitMilliseconds(seconds);
    for (;;) {
        if (ini.Reload(log, kIniChanged)) return WaitEnd::IniChanged;
        uint64_t now = GetTickCount64();
        if (now >= end) return stop.Requested() ? WaitEnd::Stopped : WaitEnd::Elapsed;
        uint64_t slice = end - now < 500 ? end - now : 500;
        if (stop.Wait(static_cast<uint32_t>(slice))) return WaitEnd::Stopped;
    }
}

// Until the child ends, the stop is raised or the time has passed, whichever comes first.
void WaitForChildOrStop(const ChildProcess& child, const StopSignal& stop, uint32_t milliseconds) {
    HANDLE handles[2];
    DWORD count = 0;
    if (child.NativeHandle() != nullptr) handles[count++] = static_cast<HANDLE>(child.NativeHandle());
    if (stop.NativeHandle() != nullptr) handles[count++] = static_cast<HANDLE>(stop.NativeHandle());
    if (count == 0) {
        Sleep(milliseconds);
        return;
    }
    WaitForMultipleObjects(count, handles, FALSE, milliseconds);
}

RunEnd EndFor(StopReason reason) {
    switch (reason) {
        case StopReason::Logoff:
            return RunEnd::Logoff;
        case StopReason::Shutdown:
            return RunEnd::Shutdown;
        case StopReason::Request:
            break;
    }
    return RunEnd::Stop;
}

// The file name of the program that holds a port, or empty when it cannot be read.
std::wstring ProgramNameOf(uint32_t pid) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::wstring();
    const std::wstring image = ProcessImagePath(process.get());
    const size_t slash = image.find_last_of(L"\\/");
    return slash == std::wstring::npos ? image : image.substr(slash + 1);
}

// One connector process and what the watch knows of it.
struct ConnectorRun {
    Config config;               // the settings it was started with
    std::wstring connector;      // its program, as a full path
    MetricsChoice metrics;       // as it was started: Auto also when a fixed address was taken
    std::wstring metricsAddress;  // where its metrics server listens, once known
    ReadinessWatch readiness;
    uint64_t nextPoll = 0;
    bool portUnknownTold = false;
    ConnectorRunState analysis;  // the pump thread writes it
    // Declared last: the pump thread uses `analysis`, so the child goes first.
    ChildProcess child;

    uint32_t Pid() const { return child.ProcessId(); }
    // Registered, or /ready counted a connection.
    bool Ready() const { return analysis.registered.load(std::memory_order_relaxed) || readiness.lastCount > 0; }
};

enum class WatchEnd { Stopped, Exited, Restart };

// The loop and what it carries from one connector run to the next. At most two connectors run at
// once: the current one, and during a reload the one that is to take over from it.
class SupervisorLoop {
public:
    SupervisorLoop(const StopSignal& stop, Logger& log, const HostJob& hostJob, const SupervisorHooks& hooks,
                   const Config& initial, const std::wstring& statePath)
        : stop_(stop), log_(log), hostJob_(hostJob), hooks_(hooks), statePath_(statePath) {
        ini_.config = initial;
        ini_.stamp = FileLastWriteTime(initial.ini_path);
        // Settings below are read from ini_.config at each use: a reload may replace them at any wait.
        delay_ = ini_.config.supervisor.restart_delay;
        if (hooks_.interruptProgram.empty()) hooks_.interruptProgram = ModulePath();
        state_.iniPath = FullPath(initial.ini_path);
        state_.supervisorPid = GetCurrentProcessId();
        state_.supervisorStarted = ProcessStartTime(GetCurrentProcess());
        state_.supervisorImage = ModulePath();
    }

    // One turn: provision, start, watch, then wait for the next. False once the loop is to end.
    bool Cycle() {
        if (ini_.Reload(log_, kIniChanged)) delay_ = ini_.config.supervisor.restart_delay;
        ProvenConnector connector;
        if (!EnsureConnector(ini_.config, false, Caller(), &connector)) return AfterProvisionFailed();
        current_ = StartRun(ini_.config, std::move(connector));
        if (!current_) return AfterStartFailed();
        RecordCurrent();
        switch (Watch()) {
            case WatchEnd::Stopped:
                return false;
            case WatchEnd::Restart:
                return true;
            case WatchEnd::Exited:
                break;
        }
        return AfterExit();
    }

    // Logs once why the loop ends; wherever the stop was noticed, the log says so.
    void NoteStop() {
        if (stopNoted_) return;
        stopNoted_ = true;
        log_.Write(L"INFO", StopNoticedText(stop_.Reason()));
    }

private:
    // Records the wait in the state file for "status", then waits; a saved INI ends it with the back-off
    // reset, so that the next start comes at once and with the new settings.
    WaitEnd WaitBeforeStart(int32_t seconds) {
        state_.nextStart = FileTimeNow() + static_cast<uint64_t>(seconds > 0 ? seconds : 0) * kFileTimeSecond;
        SaveRunState(state_, statePath_);
        WaitEnd waited = WaitWatchingIni(stop_, log_, ini_, seconds);
        state_.nextStart = 0;
        if (waited == WaitEnd::IniChanged) delay_ = ini_.config.supervisor.restart_delay;
        return waited;
    }

    bool AfterProvisionFailed() {
        if (stop_.Requested()) return false;
        log_.Write(L"ERROR", FormatText(L"%d 秒后重试", delay_));
        ReportSupervisorEvent(SupervisorEvent::ProvisionFailed, {FormatText(L"%d", delay_)});
        const WaitEnd waited = WaitBeforeStart(delay_);
        if (waited == WaitEnd::Stopped) return false;
        if (waited == WaitEnd::Elapsed) delay_ = NextBackoff(delay_, ini_.config.supervisor.max_restart_delay);
        return true;
    }

    bool AfterStartFailed() {
        const WaitEnd waited = WaitBeforeStart(delay_);
        if (waited == WaitEnd::Stopped) return false;
        if (waited == WaitEnd::Elapsed) delay_ = NextBackoff(delay_, ini_.config.supervisor.max_restart_delay);
        return true;
    }

    bool AfterExit() {
        const SupervisorSettings& settings = ini_.config.supervisor;
        int32_t wait = settings.restart_delay;
        if (RunCountsAsFailure(exitedRegistered_, exitedLivedMs_)) {
            wait = delay_ < settings.max_restart_delay ? delay_ : settings.max_restart_delay;
            delay_ = NextBackoff(wait, settings.max_restart_delay);
        } else {
            delay_ = settings.restart_delay;
        }
        log_.Write(L"INFO", FormatText(L"%d 秒后重启", wait));
        return WaitBeforeStart(wait) != WaitEnd::Stopped;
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

    // A fixed metrics address that another program listens on would end the connector at once: the
    // run gets a free port instead, and the WARN names who holds the address.
    MetricsChoice ChooseFreeMetrics(const std::wstring& setting) {
        MetricsChoice choice = ChooseMetrics(setting);
        if (choice.kind != MetricsKind::Fixed || !choice.checkable) return choice;
        std::vector<TcpListener> listeners;
        if (!ListTcpListeners(&listeners)) return choice;
        const std::vector<TcpListener> inTheWay = ListenersInTheWay(listeners, choice.ipv4, choice.port);
        if (inTheWay.empty()) return choice;
        const uint32_t holder = inTheWay.front().pid;
        log_.Write(L"WARN", MetricsTakenText(choice.address, PortHolderText(holder, ProgramNameOf(holder))));
        return ChooseMetrics(kAutoMetrics);
    }

    // Who asks provisioning for the connector.
    ProvisionCaller Caller() const {
        ProvisionCaller caller;
        caller.stop = &stop_;
        caller.hostJob = &hostJob_;
        caller.elevated = IsElevated();  // so is the service, as LocalSystem
        return caller;
    }

    // Takes the proven connector's handle along and lets it go only once the start has returned, so
    // that the file cannot be changed between its proof and its start.
    std::unique_ptr<ConnectorRun> StartRun(const Config& config, ProvenConnector connector) {
        auto run = std::make_unique<ConnectorRun>();
        run->config = config;
        run->connector = FullPath(connector.path);
        run->metrics = ChooseFreeMetrics(config.supervisor.metrics);
        if (run->metrics.kind == MetricsKind::Fixed) run->metricsAddress = run->metrics.address;
        ConnectorRun* watched = run.get();
        ChildOptions options;
        options.exe = connector.path;
        options.args = BuildConnectorArgs(config, WriteYml(config));
        options.workingDir = config.ini_dir;
        options.extraEnv = BuildConnectorEnvironment(config, run->metrics.address);
        options.handler = [this, watched](const std::wstring& line) { AnalyzeConnectorLine(log_, watched->analysis, line); };
        options.hostJob = &hostJob_;
        run->analysis.Reset(GetTickCount64());
        run->readiness.readySinceTick = run->analysis.startTick;
        run->nextPoll = run->analysis.startTick + kReadyPollSeconds * 1000;
        log_.Write(L"INFO", L"启动: \"" + connector.path + L"\" " + options.args);
        if (config.tunnel.mode == TunnelMode::Token && !config.tunnel.token.empty()) {
            log_.Write(L"INFO", L"(token 通过环境变量 TUNNEL_TOKEN 传入，不出现在命令行里)");
        }
        ChildStart start = run->child.Start(options);
        if (!start.started) {
            log_.Write(L"ERROR", L"拉起 cloudflared 失败: " + start.text);
            return nullptr;
        }
        log_.Write(L"INFO", FormatText(L"cloudflared 已启动，PID %u", static_cast<unsigned>(run->Pid())));
        ReportSupervisorEvent(SupervisorEvent::ConnectorStarted, {FormatText(L"%u", static_cast<unsigned>(run->Pid()))});
        const uint64_t nowFile = FileTimeNow();
        if (started_) state_.restarts.push_back(nowFile);
        started_ = true;
        DropOldRestarts(state_, nowFile);
        return run;
    }

    // The state file names the current connector: who it is and where its metrics are.
    void RecordCurrent() {
        const ConnectorRun& run = *current_;
        state_.connectorPid = run.Pid();
        state_.connectorStarted = run.child.StartTime();
        state_.connectorImage = run.connector;
        state_.metrics = run.metricsAddress;
        const bool asked = run.metrics.kind == MetricsKind::Auto || run.metrics.kind == MetricsKind::Fixed;
        state_.readyConnections = asked ? run.readiness.lastCount : -1;
        state_.nextStart = 0;
        SaveRunState(state_, statePath_);
    }

    // Checks every 500 ms until the current connector exits, its tunnel stays unready too long or a
    // stop; a saved INI is applied as DecideReload says. The pause waits on the child and the stop
    // signal, so an exit or a stop is seen at once rather than at the next check. /ready is asked
    // every kReadyPollSeconds.
    WatchEnd Watch() {
        uint64_t lastWarnTick = 0;
        for (;;) {
            if (stop_.Requested()) {
                NoteStop();
                EndRuns({current_.get(), pending_.get()}, EndFor(stop_.Reason()));
                return WatchEnd::Stopped;
            }
            if (!current_->child.IsRunning()) {
                if (!CurrentExited()) return WatchEnd::Exited;
                continue;
            }
            if (pending_ && !pending_->child.IsRunning()) PendingFailed();
            if (ini_.Reload(log_, kIniChanged) && ApplyReload()) return WatchEnd::Restart;
            const SupervisorSettings& settings = ini_.config.supervisor;
            uint64_t now = GetTickCount64();
            if (current_->analysis.registered.load(std::memory_order_relaxed)) {
                registeredTick_ = now;
            } else if (RegistrationWarningDue(now, registeredTick_, settings.heartbeat_warn_sec, lastWarnTick)) {
                log_.Write(L"WARN", FormatText(L"已 %u 秒未看到 \"Registered tunnel connection\"，隧道可能没通",
                                               static_cast<unsigned>((now - registeredTick_) / 1000)));
            }
            if (Poll(*current_, now, true)) {
                EndRuns({current_.get()}, RunEnd::Unready);
                // The connector retries the edge on its own: a new one starts at once, with no back-off.
                delay_ = settings.restart_delay;
                return WatchEnd::Restart;
            }
            if (pending_) {
                Poll(*pending_, now, false);
                const uint64_t limitMs = static_cast<uint64_t>(TakeOverLimitSeconds(settings)) * 1000;
                if (pending_->Ready()) {
                    TakeOver(true);
                } else if (now - pending_->analysis.startTick >= limitMs) {
                    TakeOver(false);
                }
            }
            WaitForChildOrStop(current_->child, stop_, pending_ ? 250 : 500);
        }
    }

    // The current connector ended by itself. True when the one of a reload takes over and the watch
    // goes on; otherwise what AfterExit needs is kept.
    bool CurrentExited() {
        exitedRegistered_ = current_->analysis.registered.load();
        exitedLivedMs_ = GetTickCount64() - current_->analysis.startTick;
        const uint32_t exitCode = FinishRun(*current_, RunEnd::Exited);
        log_.Write(L"WARN", ExitLine(exitCode));
        ReportSupervisorEvent(SupervisorEvent::ConnectorExited,
                              {FormatText(L"%u（0x%08X）", static_cast<unsigned>(exitCode), static_cast<unsigned>(exitCode))});
        current_.reset();
        if (!pending_) return false;
        current_ = std::move(pending_);
        log_.Write(L"INFO", TakeOverAfterExitText(current_->Pid()));
        RecordCurrent();
        return true;
    }

    // The connector of a reload ended before it was ready: the old one serves on.
    void PendingFailed() {
        const uint32_t exitCode = FinishRun(*pending_, RunEnd::Exited);
        log_.Write(L"WARN", NewRunFailedText(exitCode, current_->Pid()));
        pending_.reset();
    }

    // The connector of a reload takes over from the current one, which is asked to exit.
    void TakeOver(bool ready) {
        const uint32_t oldPid = current_->Pid();
        log_.Write(L"INFO", ready ? TakeOverReadyText(oldPid)
                                  : TakeOverLateText(TakeOverLimitSeconds(ini_.config.supervisor), oldPid));
        EndRuns({current_.get()}, RunEnd::Reload);
        current_ = std::move(pending_);
        RecordCurrent();
    }

    // The INI was saved and loaded: restart only when the connector is started differently now. True
    // when the current connector was ended for a start at once.
    bool ApplyReload() {
        const Config& next = ini_.config;
        if (delay_ > next.supervisor.max_restart_delay) delay_ = next.supervisor.max_restart_delay;
        ReloadStep step = DecideReload(current_->config, next);
        const MetricsChoice metrics = ChooseMetrics(next.supervisor.metrics);
        if (step == ReloadStep::StartBeside && !next.cloudflared.reuse) step = ReloadStep::StopFirstForFile;
        if (step == ReloadStep::StartBeside && metrics.kind == MetricsKind::Fixed &&
            current_->metricsAddress == LoopbackAddress(metrics.port)) {
            step = ReloadStep::StopFirstForPort;
        }
        log_.Write(L"INFO", ReloadText(step, current_->Pid()));
        // A connector of an earlier save that has not taken over yet is not wanted any more.
        if (pending_) {
            EndRuns({pending_.get()}, RunEnd::Reload);
            pending_.reset();
        }
        switch (step) {
            case ReloadStep::Keep:
                WriteYml(next);
                return false;
            case ReloadStep::StopFirstForPort:
            case ReloadStep::StopFirstForFile:
                EndRuns({current_.get()}, RunEnd::Reload);
                delay_ = next.supervisor.restart_delay;
                return true;
            case ReloadStep::StartBeside:
                break;
        }
        ProvenConnector connector;
        if (EnsureConnector(next, false, Caller(), &connector)) pending_ = StartRun(next, std::move(connector));
        if (!pending_) log_.Write(L"WARN", FormatText(L"旧的 cloudflared 继续运行（PID %u）", unsigned(current_->Pid())));
        return false;
    }

    // Learns where the run's metrics server listens, then asks /ready when it is due. True when the
    // current connector has been unready for unready_restart_sec; a run of a reload is only watched.
    bool Poll(ConnectorRun& run, uint64_t now, bool isCurrent) {
        if (run.metrics.kind == MetricsKind::Auto && run.metricsAddress.empty()) {
            const uint16_t announced = static_cast<uint16_t>(run.analysis.metricsPort.load(std::memory_order_relaxed));
            std::vector<TcpListener> listeners;
            if ((announced != 0 || now >= run.nextPoll) && ListTcpListeners(&listeners)) {
                const uint16_t port = ConfirmMetricsPort(announced, LocalPortsOf(listeners, run.Pid()));
                if (port != 0) {
                    run.metricsAddress = LoopbackAddress(port);
                    log_.Write(L"INFO", MetricsLearnedText(run.Pid(), run.metricsAddress));
                    if (isCurrent) RecordCurrent();
                }
            }
        }
        if (now < run.nextPoll) return false;
        run.nextPoll = now + kReadyPollSeconds * 1000;
        if (run.metricsAddress.empty()) {
            if (run.metrics.kind == MetricsKind::Auto && !run.portUnknownTold) {
                log_.Write(L"WARN", MetricsUnknownText());
                run.portUnknownTold = true;
            }
            return false;
        }
        const ReadyAnswer answer = QueryReady(ReadyUrl(run.metricsAddress));
        now = GetTickCount64();
        // While a reload's connector is on its way the old one is not restarted: the new one takes over.
        const int32_t unreadyRestartSec = isCurrent && !pending_ ? ini_.config.supervisor.unready_restart_sec : 0;
        ReadinessStep step = ObserveReadiness(run.readiness, answer, now, unreadyRestartSec);
        if (!isCurrent) return false;
        if (!step.info.empty()) {
            log_.Write(L"INFO", step.info);
            state_.readyConnections = run.readiness.lastCount;
            SaveRunState(state_, statePath_);
        }
        if (!step.restart) return false;
        log_.Write(L"WARN", step.warn);
        ReportSupervisorEvent(SupervisorEvent::TunnelNotReady,
                              {FormatText(L"%u", static_cast<unsigned>((now - run.readiness.readySinceTick) / 1000))});
        return true;
    }

    // Asks each running connector of `runs` (nulls are skipped) to exit, waits up to stop_timeout (or
    // the shorter limit of a stop) for all of them together, kills what is left, and records each end.
    // How each ended is logged once its output has been read to the end, after its own last lines.
    void EndRuns(const std::vector<ConnectorRun*>& runs, RunEnd why) {
        const uint32_t grace = GraceMilliseconds(ini_.config.supervisor.stop_timeout,
                                                 stop_.Requested() ? stop_.GraceLimitMs() : kNoGraceLimit);
        struct Asked {
            ConnectorRun* run;
            uint64_t since;
            uint64_t tookMs;
            bool exited;
        };
        std::vector<Asked> asked;
        for (ConnectorRun* run : runs) {
            if (run == nullptr || !run->child.IsRunning()) continue;
            if (grace == 0) {
                log_.Write(L"INFO", KillAtOnceText(run->Pid()));
                continue;
            }
            log_.Write(L"INFO", AskExitText(run->Pid()));
            const uint64_t since = GetTickCount64();
            std::wstring failure;
            if (!RequestCtrlC(hooks_.interruptProgram, run->Pid(), &hostJob_, &failure)) {
                log_.Write(L"WARN", AskFailedText(failure));
                continue;
            }
            asked.push_back({run, since, 0, false});
        }
        const uint64_t start = GetTickCount64();
        uint64_t deadline = start + grace;
        bool limited = stop_.Requested();
        uint64_t lastReport = 0;
        for (bool waiting = !asked.empty(); waiting;) {
            waiting = false;
            for (Asked& a : asked) {
                if (a.exited) continue;
                // One connector is waited for on its handle, so its exit is timed to the moment.
                const uint64_t now = GetTickCount64();
                const uint64_t left = deadline > now ? deadline - now : 0;
                const uint64_t slice = asked.size() == 1 ? 100 : 20;
                if (a.run->child.Wait(static_cast<uint32_t>(left < slice ? left : slice))) {
                    a.exited = true;
                    a.tookMs = GetTickCount64() - a.since;
                } else {
                    waiting = true;
                }
            }
            const uint64_t now = GetTickCount64();
            // A stop that comes meanwhile (Windows shutting down) may shorten the wait.
            if (!limited && stop_.Requested()) {
                limited = true;
                const uint64_t limit = stop_.GraceLimitMs();
                if (limit != kNoGraceLimit && now + limit < deadline) deadline = now + limit;
            }
            if (waiting && now >= deadline) break;
            if (waiting && limited && hooks_.stopping && now - lastReport >= 500) {
                hooks_.stopping(static_cast<uint32_t>(deadline - now));
                lastReport = now;
            }
        }
        for (ConnectorRun* run : runs) {
            if (run != nullptr) FinishRun(*run, why);
        }
        for (const Asked& a : asked) {
            if (a.exited) {
                log_.Write(L"INFO", ExitedAfterText(a.tookMs));
            } else {
                log_.Write(L"WARN", NotExitedText(static_cast<uint32_t>(deadline - start)));
            }
        }
    }

    // Kills whatever of the run is left (what the connector started among it), collects its exit code
    // and, for the current connector, records the end. Returns the exit code.
    uint32_t FinishRun(ConnectorRun& run, RunEnd why) {
        run.child.Terminate(1);
        const uint32_t exitCode = run.child.ExitCode();
        run.child.Close();
        if (&run == current_.get()) {
            state_.connectorPid = 0;
            state_.metrics.clear();
            state_.hasExit = true;
            state_.lastExitCode = exitCode;
            state_.lastEnd = why;
            state_.readyConnections = -1;
            SaveRunState(state_, statePath_);
        }
        return exitCode;
    }

    const StopSignal& stop_;
    Logger& log_;
    const HostJob& hostJob_;
    SupervisorHooks hooks_;
    const std::wstring statePath_;
    IniWatch ini_;
    int32_t delay_ = 0;
    bool ymlAnnounced_ = false;
    bool stopNoted_ = false;
    // The registration warning counts from the last time the tunnel was seen registered, across
    // restarts: a connector that exits at once would otherwise restart the clock every time.
    uint64_t registeredTick_ = GetTickCount64();
    RunState state_;
    bool started_ = false;
    bool exitedRegistered_ = false;
    uint64_t exitedLivedMs_ = 0;
    std::unique_ptr<ConnectorRun> current_;
    std::unique_ptr<ConnectorRun> pending_;
};

}  // namespace

void RunSupervisor(const StopSignal& stop, const Config& initial, const std::wstring& logDirectory,
                   const HostJob& hostJob, const SupervisorHooks& hooks) {
    Logger& log = Logger::Instance();
    WriteBanner(log, initial);
    EndLeftoverConnectors(log, initial, hostJob);
    {
        SupervisorLoop loop(stop, log, hostJob, hooks, initial, RunStatePath(logDirectory, initial.ini_path, IniHasNeighbours(initial.ini_path)));
        while (!stop.Requested() && loop.Cycle()) {
        }
        if (stop.Requested()) loop.NoteStop();
    }
    log.Write(L"INFO", L"mosswarden 已退出");
    log.Close();
}

}  // namespace mw
