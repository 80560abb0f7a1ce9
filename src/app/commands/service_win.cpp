// "start", "stop" and "restart" of the installed service.
#include "app/commands/commands.h"
#include "app/commands/service.h"
#include "base/console.h"
#include "base/exit_code.h"
#include "base/win.h"
#include "winsvc/service_control.h"

namespace mw {

int StartCommand(const CommandLine&) {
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

int StopCommand(const CommandLine&) {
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

int RestartCommand(const CommandLine&) {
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

}  // namespace mw
