// "start", "stop" and "restart": of the service when it supervises this INI, else of this INI's daemon.
#include "app/commands/commands.h"
#include "app/commands/service.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/paths.h"
#include "base/win.h"
#include "winsvc/install.h"
#include "winsvc/service_control.h"
#include "winsvc/service_supervision.h"
#include "winsvc/single_instance.h"
#include "winsvc/single_instance_win.h"

namespace mw {

namespace {

bool DaemonRuns(const std::wstring& iniPath) {
    uint32_t pid = 0;
    return FindConsoleSupervisor(iniPath, &pid);
}

// Whose the service is, when it is not this INI's: said, and nothing is changed.
int OtherIni(const ServiceSupervision& service) {
    WriteErr(ServiceSupervisesText(service.target.iniPath));
    return kExitOtherIni;
}

// Stops this INI's console supervisor; false (with nothing printed) when none runs any more.
bool StopDaemon(const std::wstring& iniPath) {
    uint32_t pid = 0;
    bool forced = false;
    if (!StopConsoleSupervisor(iniPath, &pid, &forced)) return false;
    WriteOut(ConsoleSupervisorStoppedText(pid, forced));
    return true;
}

int StartService() {
    std::wstring error;
    if (!StartTunnelService(&error)) {
        WriteErr(error);
        return kExitService;
    }
    Sleep(800);
    uint32_t state = 0;
    if (QueryTunnelServiceState(&state)) WriteOut(L"状态: " + ServiceStateName(state));
    return kExitDone;
}

int StopService() {
    std::wstring error;
    uint32_t state = 0;
    if (!StopTunnelService(&error, &state)) {
        WriteErr(error);
        return kExitService;
    }
    if (state != kServiceStopped) {
        WriteErr(L"服务未停止，当前状态: " + ServiceStateName(state));
        return kExitService;
    }
    WriteOut(L"已停止");
    return kExitDone;
}

int RestartService() {
    std::wstring error;
    uint32_t state = 0;
    if (!StopTunnelService(&error, &state)) {
        // A service that is not there or cannot be controlled cannot be started either: the start says why.
        state = kServiceStopped;
    }
    bool started = false;
    bool alreadyRunning = false;
    if (state == kServiceStopped) {
        Sleep(500);
        error.clear();
        started = StartTunnelService(&error, &alreadyRunning);
    }
    CommandReport report = RestartCommandReport(state, started, alreadyRunning, error);
    if (!report.out.empty()) WriteOut(report.out);
    if (!report.err.empty()) WriteErr(report.err);
    return report.exitCode;
}

// The daemon is started again as the logon autostart starts it: hidden, detached, on the same INI.
int RestartDaemon(const std::wstring& iniPath) {
    const std::wstring program = ModulePath();
    const std::wstring iniArgument = IniArgument(FullPath(iniPath), DefaultIniPath());
    uint32_t pid = 0;
    std::wstring error;
    if (!LaunchDetachedDaemon(program, &pid, &error, iniArgument)) {
        WriteErr(L"拉起失败: " + error);
        return kExitService;
    }
    WriteOut(DaemonLaunchedText(pid));
    return kExitDone;
}

}  // namespace

int StartCommand(const CommandLine& line) {
    const ServiceSupervision service = QueryServiceSupervision();
    if (ChooseServiceCommandTarget(service, FullPath(line.iniPath), false) == ServiceCommandTarget::OtherIni) {
        return OtherIni(service);
    }
    return StartService();
}

int StopCommand(const CommandLine& line) {
    const ServiceSupervision service = QueryServiceSupervision();
    switch (ChooseServiceCommandTarget(service, FullPath(line.iniPath), DaemonRuns(line.iniPath))) {
        case ServiceCommandTarget::OtherIni: return OtherIni(service);
        case ServiceCommandTarget::Daemon:
            // It may have ended meanwhile: then it is as if there had been none.
            if (StopDaemon(line.iniPath)) return kExitDone;
            return service.installed ? OtherIni(service) : StopService();
        case ServiceCommandTarget::Service: break;
    }
    return StopService();
}

int RestartCommand(const CommandLine& line) {
    const ServiceSupervision service = QueryServiceSupervision();
    switch (ChooseServiceCommandTarget(service, FullPath(line.iniPath), DaemonRuns(line.iniPath))) {
        case ServiceCommandTarget::OtherIni: return OtherIni(service);
        case ServiceCommandTarget::Daemon:
            if (StopDaemon(line.iniPath)) return RestartDaemon(line.iniPath);
            return service.installed ? OtherIni(service) : RestartService();
        case ServiceCommandTarget::Service: break;
    }
    return RestartService();
}

}  // namespace mw
