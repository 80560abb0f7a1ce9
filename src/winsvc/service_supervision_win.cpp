// Asking the service manager which INI the installed service supervises.
#include "winsvc/service_supervision.h"

#include "base/win.h"
#include "winsvc/service_control.h"

namespace mw {

static_assert(SERVICE_START_PENDING == 2 && SERVICE_RUNNING == 4 && SERVICE_CONTINUE_PENDING == 5,
              "the pure decision names the states by value");

ServiceSupervision QueryServiceSupervision() {
    ServiceSupervision service;
    service.installed = ServiceExists();
    if (!service.installed) return service;
    service.stateKnown = QueryTunnelServiceState(&service.state, &service.error);
    std::wstring commandLine;
    std::wstring error;
    if (QueryTunnelServicePath(&commandLine, &error)) {
        service.targetKnown = ParseServiceCommandLine(commandLine, &service.target);
    } else if (service.error.empty()) {
        service.error = error;
    }
    return service;
}

}  // namespace mw
