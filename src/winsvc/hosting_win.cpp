// Hosts the supervisor in a console, hidden, or as the service, and turns stop requests into its stop signal.
#include "winsvc/hosting.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "base/console.h"
#include "base/exit_code.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/stop_signal.h"
#include "base/text.h"
#include "base/win.h"
#include "config/default_ini.h"
#include "config/loader.h"
#include "config/settings.h"
#include "supervisor/events.h"
#include "supervisor/load_check.h"
#include "supervisor/supervisor.h"
#include "winsvc/event_log.h"
#include "winsvc/hosting_win.h"
#include "winsvc/lock_down.h"
#include "winsvc/service_control.h"
#include "winsvc/service_supervision.h"
#include "winsvc/single_instance_win.h"

namespace mw {

namespace {

// What the control handlers use. Made once and never destroyed: the console and service control
// handlers run on threads of their own and may use it at any moment until the process ends.
struct HostingSignals {
    StopSignal stop;
    // Set once the console-hosted supervisor has returned, and with it written its stop lines.
    UniqueHandle supervisorDone;
};

HostingSignals& Signals() {
    static HostingSignals* const signals = new HostingSignals;
    return *signals;
}

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};
DWORD g_checkPoint = 1;
// The control handler and the supervisor (while a stop waits for the connector) both report.
std::mutex g_statusLock;
// Set before the dispatcher starts and only read by ServiceMain afterwards.
std::wstring g_serviceIniPath;
// stop_timeout of the settings in use, for the wait hint of a stop.
std::atomic<uint32_t> g_stopTimeoutMs{10000};

// What a running service accepts: a stop, and both ends of a shutdown (preshutdown first, where the
// service manager waits as long as the service reports progress).
constexpr DWORD kRunningControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_SHUTDOWN;
// Beyond the connector's own time: the supervisor's last lines and its exit.
constexpr uint32_t kStopMarginMs = 5000;
// A console hosting gets about 5 s from Windows at close, logoff and shutdown: the connector gets
// part of it, the supervisor's last lines the rest.
constexpr uint32_t kConsoleGraceMs = 3000;
constexpr DWORD kConsoleHandlerWaitMs = 4500;

void ReportStatus(DWORD state, DWORD controls, DWORD win32ExitCode, bool withCheckPoint, DWORD waitHint) {
    std::lock_guard<std::mutex> hold(g_statusLock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = controls;
    g_status.dwWin32ExitCode = win32ExitCode;
    g_status.dwServiceSpecificExitCode = 0;
    g_status.dwCheckPoint = withCheckPoint ? g_checkPoint++ : 0;
    g_status.dwWaitHint = waitHint;
    if (g_statusHandle != nullptr) SetServiceStatus(g_statusHandle, &g_status);
}

BOOL WINAPI ConsoleCtrlHandler(DWORD type) {
    HostingSignals& signals = Signals();
    // Closing the window, logging off and shutting down end the process as soon as the handler
    // returns (or after about 5 seconds): the connector gets part of that time, and the handler waits
    // for the supervisor to finish its lines.
    switch (type) {
        case CTRL_CLOSE_EVENT:
            signals.stop.Raise(StopReason::Request, kConsoleGraceMs);
            break;
        case CTRL_LOGOFF_EVENT:
            signals.stop.Raise(StopReason::Logoff, kConsoleGraceMs);
            break;
        case CTRL_SHUTDOWN_EVENT:
            signals.stop.Raise(StopReason::Shutdown, kConsoleGraceMs);
            break;
        default:
            signals.stop.Raise();
            return TRUE;
    }
    if (signals.supervisorDone) WaitForSingleObject(signals.supervisorDone.get(), kConsoleHandlerWaitMs);
    return TRUE;
}

// How often a console supervisor asks the service manager whether the service has taken its INI.
constexpr DWORD kServiceWatchMs = 5000;

// The service and the console supervisors exclude each other on one INI, and the service wins: while
// a console supervisor runs, this asks the service manager (with the rights every user has) whether
// the service supervises the same INI now, and if so stops the supervisor.
class ServiceWatch {
public:
    ServiceWatch(const StopSignal& stop, const std::wstring& iniFullPath) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!done_) return;
        thread_ = std::thread([this, &stop, iniFullPath] {
            while (WaitForSingleObject(done_.get(), kServiceWatchMs) == WAIT_TIMEOUT) {
                const ServiceSupervision service = QueryServiceSupervision();
                if (!SupervisesIniNow(service, iniFullPath)) continue;
                stoodDown_ = true;
                Logger::Instance().Write(L"INFO", StandDownText(iniFullPath, service.processId));
                stop.Raise();
                return;
            }
        });
    }
    ~ServiceWatch() { Finish(); }
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    void Finish() {
        if (!thread_.joinable()) return;
        SetEvent(done_.get());
        thread_.join();
    }
    bool StoodDown() const { return stoodDown_; }

private:
    UniqueHandle done_;
    std::atomic<bool> stoodDown_{false};
    std::thread thread_;
};

// The service log, in log_dir or, when that cannot be made, beside the INI; returns the folder in use.
LogFolder OpenServiceLog(const Config& config) {
    LogFolder logs = MakeLogFolder(config);
    OpenLog(ServiceLog(config, logs), logs, config);
    return logs;
}

// The preshutdown time the service manager gives this service: stop_timeout and a margin (the default
// of three minutes would hold a reboot that long for a connector that does not exit). A refusal is
// logged; the default then applies.
void SetPreshutdownTimeout(int32_t stopTimeoutSec) {
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    UniqueScHandle service(manager ? OpenServiceW(manager.get(), kServiceName, SERVICE_CHANGE_CONFIG) : nullptr);
    if (!service) {
        const DWORD err = GetLastError();
        Logger::Instance().Write(L"WARN", ApiError(L"无法设置关机前的等待时间: OpenService", err));
        return;
    }
    SERVICE_PRESHUTDOWN_INFO info = {};
    info.dwPreshutdownTimeout = static_cast<DWORD>(stopTimeoutSec) * 1000 + kStopMarginMs;
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_PRESHUTDOWN_INFO, &info)) {
        const DWORD err = GetLastError();
        Logger::Instance().Write(L"WARN", ApiError(L"无法设置关机前的等待时间: ChangeServiceConfig2", err));
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    HostJob hostJob;
    hostJob.Enter();  // every child is born in it; a failure is logged with the supervisor's first lines
    // Made before the control handler exists, so a stop control always finds the event.
    StopSignal& stop = Signals().stop;
    const bool stopReady = stop.Create();
    g_statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ServiceControlHandler, nullptr);
    if (g_statusHandle == nullptr) return;
    ReportStatus(SERVICE_START_PENDING, 0, 0, true, 10000);
    if (!stopReady) {
        ReportStatus(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 1, false, 0);
        return;
    }

    // The defaults with every path resolved, for a service whose INI cannot be loaded.
    Config config;
    const std::wstring iniPath = g_serviceIniPath.empty() ? DefaultIniPath() : FullPath(g_serviceIniPath);
    ApplyIniEntries({}, iniPath, config);
    std::wstring error;
    if (!EnsureDefaultIni(config.ini_path, &error)) {
        OpenServiceLog(config);
        Logger::Instance().Write(L"WARN", error);
    }
    error.clear();
    if (!LoadConfig(config.ini_path, config, &error)) {
        OpenServiceLog(config);
        Logger::Instance().Write(L"ERROR", error);
        Logger::Instance().Write(L"ERROR", L"服务以默认配置继续运行（隧道大概率连不上，先跑一次 --install 生成 ini）");
    }

    SupervisorLock lock;
    uint32_t holder = 0;
    error.clear();
    LockResult locked = AcquireSupervisorLock(config.ini_path, LockScope::Service, &lock, &holder, &error);
    if (locked == LockResult::Held) {
        OpenServiceLog(config);
        Logger::Instance().Write(L"ERROR", AlreadySupervisingText(FullPath(config.ini_path), holder));
        ReportStatus(SERVICE_STOPPED, 0, ERROR_ALREADY_EXISTS, false, 0);
        return;
    }
    // A squatter or a lock that cannot be made does not keep the tunnel down.
    if (locked == LockResult::Squatted || locked == LockResult::Failed) {
        OpenServiceLog(config);
        Logger::Instance().Write(L"WARN", error);
    }

    ReportStatus(SERVICE_RUNNING, kRunningControls, 0, false, 0);
    OpenServiceEventLog();
    ReportSupervisorEvent(SupervisorEvent::SupervisorStarted, {config.ini_path});
    const std::wstring logDirectory = OpenServiceLog(config).directory;
    // The secrets are for SYSTEM and Administrators only: an editor that saves by renaming, or a
    // credentials file made later, gets its descriptor back at this load and every reload.
    GuardSecretFiles(config);
    SetLoadCheck(GuardSecretFiles);
    g_stopTimeoutMs.store(static_cast<uint32_t>(config.supervisor.stop_timeout) * 1000);
    SetPreshutdownTimeout(config.supervisor.stop_timeout);
    SupervisorHooks hooks;
    // While the connector is waited for: STOP_PENDING with a rising checkpoint, which keeps the
    // service manager waiting (at a stop and at preshutdown; at shutdown it ignores checkpoints).
    hooks.stopping = [](uint32_t remainingMs) {
        ReportStatus(SERVICE_STOP_PENDING, 0, 0, true, remainingMs + kStopMarginMs);
    };
    RunSupervisor(stop, config, logDirectory, hostJob, hooks);
    ReportSupervisorEvent(SupervisorEvent::SupervisorStopped, {config.ini_path});
    CloseServiceEventLog();
    ReportStatus(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, false, 0);
}

}  // namespace

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, void*, void*) {
    StopSignal& stop = Signals().stop;
    switch (control) {
        case SERVICE_CONTROL_STOP:
            ReportStatus(SERVICE_STOP_PENDING, 0, 0, true, g_stopTimeoutMs.load() + kStopMarginMs);
            stop.Raise(StopReason::Request);
            return NO_ERROR;
        case SERVICE_CONTROL_PRESHUTDOWN:
            // The service manager waits while the checkpoint rises: stop_timeout applies in full.
            ReportStatus(SERVICE_STOP_PENDING, 0, 0, true, g_stopTimeoutMs.load() + kStopMarginMs);
            stop.Raise(StopReason::Shutdown);
            return NO_ERROR;
        case SERVICE_CONTROL_SHUTDOWN:
            // All services share one short budget here and checkpoints are ignored.
            ReportStatus(SERVICE_STOP_PENDING, 0, 0, true, kServiceShutdownGraceMs + kStopMarginMs);
            stop.Raise(StopReason::Shutdown, kServiceShutdownGraceMs);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE: {
            const DWORD state = g_status.dwCurrentState;
            const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
            const DWORD controls = state == SERVICE_RUNNING ? kRunningControls : 0;
            ReportStatus(state, controls, 0, pending, pending ? g_status.dwWaitHint : 0);
            return NO_ERROR;
        }
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

StopSignal& HostingStopSignal() { return Signals().stop; }

int HostSupervisor(const std::wstring& iniPath, bool daemon) {
    HostJob hostJob;
    hostJob.Enter();  // every child is born in it; a failure is logged with the supervisor's first lines
    std::wstring path = iniPath.empty() ? DefaultIniPath() : iniPath;
    Config config;
    LogFolder logs;
    std::wstring error;
    if (!PrepareConfig(path, config, &logs, &error)) {
        WriteErr(L"准备配置失败: " + error);
        return kExitSettings;
    }
    const std::wstring fullPath = FullPath(path);
    // The service wins: it is asked first, since a console supervisor cannot see the service's lock.
    const ServiceSupervision service = QueryServiceSupervision();
    if (SupervisesIniNow(service, fullPath)) {
        WriteErr(ServiceSupervisingText(fullPath, service.processId));
        return kExitAlreadySupervised;
    }
    SupervisorLock lock;
    uint32_t holder = 0;
    error.clear();
    LockResult locked = AcquireSupervisorLock(path, LockScope::User, &lock, &holder, &error);
    if (locked == LockResult::Held) {
        WriteErr(AlreadySupervisingText(fullPath, holder));
        return kExitAlreadySupervised;
    }
    // Without the lock the supervisor still runs: a second one is less harm than none.
    if (locked == LockResult::Failed) WriteErr(error);
    HostingSignals& signals = Signals();
    // Named, so that an install or uninstall on the same INI can ask this supervisor to stop; an
    // unnamed one still serves Ctrl+C.
    if (!signals.stop.Create(lock.StopEventName())) signals.stop.Create();
    signals.supervisorDone.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (daemon) {
        HWND window = GetConsoleWindow();
        if (window != nullptr) ShowWindow(window, SW_HIDE);
    }
    // Only now: the handler uses both events. The hidden daemon needs it for logoff and shutdown.
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    OpenLog(DailyLog(config, logs, true), logs, config);
    if (locked == LockResult::Squatted) Logger::Instance().Write(L"WARN", error);
    ServiceWatch watch(signals.stop, fullPath);
    RunSupervisor(signals.stop, config, logs.directory, hostJob);
    watch.Finish();
    const int result = watch.StoodDown() ? kExitAlreadySupervised : kExitDone;
    if (signals.supervisorDone) SetEvent(signals.supervisorDone.get());
    lock.Release();
    if (!daemon) {
        WriteOut(FormatText(L"退出码 %d", result));
        PressAnyKeyToClose();
    }
    return result;
}

int RunServiceDispatcher(const std::wstring& iniPath) {
    g_serviceIniPath = iniPath;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) return kExitDone;
    return HostSupervisor(iniPath, false);
}

}  // namespace mw
