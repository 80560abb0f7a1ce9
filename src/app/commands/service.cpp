// The restart command's verdict over what the stop and the start reached.
#include "app/commands/service.h"

#include "base/exit_code.h"
#include "winsvc/service_control.h"

namespace mw {

ServiceCommandTarget ChooseServiceCommandTarget(const ServiceSupervision& service, const std::wstring& iniFullPath,
                                                bool daemonRuns) {
    if (!service.installed || !service.targetKnown || SupervisesIni(service, iniFullPath)) {
        // Nothing installed: a daemon of this INI is still reachable, else the service says it is missing.
        return !service.installed && daemonRuns ? ServiceCommandTarget::Daemon : ServiceCommandTarget::Service;
    }
    return daemonRuns ? ServiceCommandTarget::Daemon : ServiceCommandTarget::OtherIni;
}

CommandReport RestartCommandReport(uint32_t stoppedState, bool started, bool alreadyRunning,
                                   const std::wstring& startError) {
    CommandReport report;
    report.exitCode = kExitService;
    if (stoppedState != kServiceStopped) {
        report.err = L"未能重启: 服务未停止，当前状态: " + ServiceStateName(stoppedState);
    } else if (!started) {
        report.err = startError;
    } else if (alreadyRunning) {
        report.err = L"未能重启: 服务停止后已被别处再次启动";
    } else {
        report.exitCode = kExitDone;
        report.out = L"已重启";
    }
    return report;
}

}  // namespace mw
