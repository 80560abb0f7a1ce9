// Asking the service manager which INI the installed service supervises.
#include "winsvc/service_supervision.h"

#include "base/handles.h"
#include "base/text.h"
#include "base/win.h"
#include "winsvc/service_control.h"

namespace mw {

// Keeps the numbers SupervisesIniNow compares with equal to the Windows state constants; if they
// ever differ, the build stops here.
static_assert(SERVICE_START_PENDING == 2 && SERVICE_RUNNING == 4 && SERVICE_CONTINUE_PENDING == 5,
              "the pure decision names the states by value");

namespace {

// The state and the process of the service, with the right every user has.
bool QueryStateAndProcess(ServiceSupervision* service) {
    UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        DWORD err = GetLastError();
        return Fail(&service->error, ApiError(L"OpenSCManager 失败", err));
    }
    UniqueScHandle handle(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    if (!handle) {
        DWORD err = GetLastError();
        return Fail(&service->error, ApiError(L"OpenService 失败", err));
    }
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(handle.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
        DWORD err = GetLastError();
        return Fail(&service->error, ApiError(L"QueryServiceStatusEx 失败", err));
    }
    // state and processId are written only after a successful query; on any failure they stay 0
    // and the reason goes to service->error.
    service->state = status.dwCurrentState;
    service->processId = status.dwProcessId;
    return true;
}

}  // namespace

ServiceSupervision QueryServiceSupervision() {
    ServiceSupervision service;
    service.installed = ServiceExists();
    // A service that is not installed returns every other field at its default, with error left
    // empty.
    if (!service.installed) return service;
    // The state is asked for before the path, so when both fail the state's message is the one
    // kept in error.
    service.stateKnown = QueryStateAndProcess(&service);
    std::wstring commandLine;
    std::wstring error;
    if (QueryTunnelServicePath(&commandLine, &error)) {
        // A command line that was read but cannot be parsed leaves targetKnown false without any
        // error text.
        service.targetKnown = ParseServiceCommandLine(commandLine, &service.target);
    } else if (service.error.empty()) {
        service.error = error;
    }
    return service;
}

}  // namespace mw
