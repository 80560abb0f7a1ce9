// Hosts the supervisor in a console, hidden, or as the service, and turns stop requests into its stop signal.
#include "winsvc/hosting.h"

#include <atomic>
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
// Set before the dispatcher starts and only read by ServiceMain afterwards.
std::wstring g_serviceIniPath;

void ReportStatus(DWORD state, DWORD controls, DWORD win32ExitCode, bool withCheckPoint, DWORD waitHint) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = controls;
    g_status.dwWin32ExitCode = win32ExitCode;
    g_status.dwServiceSpecificExitCode = 0;
    g_status.dwCheckPoint = withCheckPoint ? g_checkPoint++ : 0;
    g_status.dwWaitHint = waitHint;
    SetServiceStatus(g_statusHandle, &g_status);
}

BOOL WINAPI ConsoleCtrlHandler(DWORD type) {
    HostingSignals& signals = Signals();
    signals.stop.Raise();
    // Closing the window, logging off and shutting down end the process as soon as the handler
    // returns (or after about 5 seconds): wait for the supervisor to finish its lines first.
    if ((type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) &&
        signals.supervisorDone) {
        WaitForSingleObject(signals.supervisorDone.get(), 4500);
    }
    return TRUE;
}

DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (g_statusHandle != nullptr) ReportStatus(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 0, true, 8000);
        Signals().stop.Raise();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        if (g_statusHandle != nullptr) {
            DWORD state = g_status.dwCurrentState;
            bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
            ReportStatus(state, state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP, 0, pending, 0);
        }
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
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

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    HostJob hostJob;
    hostJob.Enter();  // every child is born in it; a failure is logged with the supervisor's first lines
    // Made before the control handler exists, so a stop control always finds the event.
    StopSignal& stop = Signals().stop;
    const bool stopReady = stop.Create();
    g_statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, ServiceCtrlHandler, nullptr);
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

    ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, false, 0);
    OpenServiceEventLog();
    ReportSupervisorEvent(SupervisorEvent::SupervisorStarted, {config.ini_path});
    const std::wstring logDirectory = OpenServiceLog(config).directory;
    // The secrets are for SYSTEM and Administrators only: an editor that saves by renaming, or a
    // credentials file made later, gets its descriptor back at this load and every reload.
    GuardSecretFiles(config);
    SetLoadCheck(GuardSecretFiles);
    RunSupervisor(stop, config, logDirectory, hostJob);
    ReportSupervisorEvent(SupervisorEvent::SupervisorStopped, {config.ini_path});
    CloseServiceEventLog();
    ReportStatus(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, false, 0);
}

}  // namespace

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
    } else {
        // Only now: the handler uses both events.
        SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    }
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
