// Service control manager calls for the "mosswarden" service.
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "base/win.h"
#include "winsvc/service_control.h"
#include "winsvc/service_settings_win.h"

namespace mw {

// Ties the header's constants to the Windows values, so files without Windows headers compare
// states correctly.
static_assert(kServiceStopped == SERVICE_STOPPED && kServiceRunning == SERVICE_RUNNING, "the states the commands wait for");

namespace {

// Opens the local machine's active database; UniqueScHandle closes the handle.
UniqueScHandle OpenManager(DWORD access) { return UniqueScHandle(OpenSCManagerW(nullptr, nullptr, access)); }

// Polls until the service reports STOPPED or the query fails; `rounds` × 500 ms at most. Returns the
// last state seen, `known` when no query succeeded.
DWORD WaitForStopped(SC_HANDLE service, int rounds, DWORD known = 0) {
    DWORD state = known;
    for (int i = 0; i < rounds; ++i) {
        SERVICE_STATUS status = {};
        // A failed query ends the wait and keeps the last state seen; e.g. 40 rounds wait at most
        // about 20 s.
        if (!QueryServiceStatus(service, &status)) break;
        state = status.dwCurrentState;
        // Checked before sleeping, so a service already stopped costs no pause.
        if (state == SERVICE_STOPPED) break;
        Sleep(500);
    }
    return state;
}

// The text of a failed call, or the one wording of access denied, which a non-administrator meets.
std::wstring ControlError(const wchar_t* call, DWORD err, const wchar_t* action, const wchar_t* object = L"") {
    return err == ERROR_ACCESS_DENIED ? AccessDeniedText(action, object) : ApiError(call, err);
}

// Manager and service opened with the texts shared by start and stop; `action` names the operation.
bool OpenForControl(DWORD access, const wchar_t* action, UniqueScHandle* manager, UniqueScHandle* service,
                    std::wstring* errorText) {
    *manager = OpenManager(SC_MANAGER_CONNECT);
    // The last error is taken before anything else can overwrite it; an access denial becomes the
    // access-denied text.
    if (!manager->valid()) {
        DWORD err = GetLastError();
        return Fail(errorText, ControlError(L"OpenSCManager 失败", err, L"打开服务管理器"));
    }
    *service = UniqueScHandle(OpenServiceW(manager->get(), kServiceName, access));
    if (!service->valid()) {
        DWORD err = GetLastError();
        // A missing service gets its own text and every other error goes through ControlError, so
        // "服务未安装" never carries the raw error.
        return Fail(errorText, err == ERROR_SERVICE_DOES_NOT_EXIST ? std::wstring(L"服务未安装")
                                                                   : ControlError(L"OpenService 失败", err, action, kServiceName));
    }
    return true;
}

// Used both as the operation's wording in access-denied texts and as OpenForControl's action.
const wchar_t kStartAction[] = L"启动服务";
const wchar_t kStopAction[] = L"停止服务";

}  // namespace

// Makes three independent ChangeServiceConfig2-style calls through `change`. One failing does not
// skip the others, and each result is recorded on its own. The description is copied into a
// mutable string because lpDescription is a non-const pointer.
ServiceSettingsResult ApplyServiceSettings(SC_HANDLE service, ChangeServiceConfig2Fn change) {
    ServiceSettingsResult result;
    std::wstring description = kServiceDescription;
    SERVICE_DESCRIPTIONW descriptionInfo = {};
    descriptionInfo.lpDescription = &description[0];
    result.description = change(service, SERVICE_CONFIG_DESCRIPTION, &descriptionInfo) != FALSE;

    SERVICE_DELAYED_AUTO_START_INFO delayed = {};
    delayed.fDelayedAutostart = TRUE;
    result.delayedStart = change(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed) != FALSE;

    // Restart delays in milliseconds: 5 s after the first failure, 15 s after the second, 60 s
    // after the third.
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 15000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure = {};
    failure.dwResetPeriod = 86400;  // one day without failures resets the count
    failure.lpRebootMsg = nullptr;
    failure.lpCommand = nullptr;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    result.failureActions = change(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure) != FALSE;
    return result;
}

namespace {

// The default pause between CreateService retries: one second whatever the attempt number.
void PauseOneSecond(int) { Sleep(1000); }

MarkedForDeletePause g_markedForDeletePause = PauseOneSecond;

}  // namespace

void SetMarkedForDeletePauseForTests(MarkedForDeletePause pause) {
    // Null restores the one-second default.
    g_markedForDeletePause = pause != nullptr ? pause : PauseOneSecond;
}

// Any failure, access denial included, gives false, so a non-administrator may see an installed
// service as absent.
bool ServiceExists() {
    UniqueScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager) return false;
    UniqueScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    return service.valid();
}

// Makes up to 20 CreateService attempts; only ERROR_SERVICE_MARKED_FOR_DELETE retries. The pause
// runs after attempts 1 to 19, about 19 s with the default. Settings that fail after creation do
// not fail the install.
bool InstallTunnelService(const std::wstring& exePath, std::wstring* errorText, ServiceSettingsResult* applied,
                          const std::wstring& iniPath) {
    UniqueScHandle manager = OpenManager(SC_MANAGER_CREATE_SERVICE);
    if (!manager) {
        DWORD err = GetLastError();
        return Fail(errorText, ApiError(L"OpenSCManager(CREATE) 失败", err) + L"（需要管理员）");
    }
    std::wstring commandLine = ServiceCommandLine(exePath, iniPath);
    DWORD err = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        UniqueScHandle service(CreateServiceW(manager.get(), kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                              commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (service) {
            // Uses ApplyServiceSettings' default `change`; the per-setting results only reach
            // *applied.
            ServiceSettingsResult result = ApplyServiceSettings(service.get());
            if (applied != nullptr) *applied = result;
            return true;
        }
        err = GetLastError();
        // A just-deleted service stays "marked for delete" until its last handle is closed.
        if (err != ERROR_SERVICE_MARKED_FOR_DELETE || attempt == 20) break;
        g_markedForDeletePause(attempt);
    }
    // An existing service gets the hint to uninstall first; any other error gets the API text.
    return Fail(errorText, err == ERROR_SERVICE_EXISTS ? std::wstring(L"服务已存在（先 --uninstall 再装）")
                                                       : ApiError(L"CreateService 失败", err));
}

// *state is written only once the query has succeeded.
bool QueryTunnelServiceState(uint32_t* state, std::wstring* errorText) {
    UniqueScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager) {
        DWORD err = GetLastError();
        return Fail(errorText, ControlError(L"OpenSCManager 失败", err, L"打开服务管理器"));
    }
    UniqueScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    if (!service) {
        DWORD err = GetLastError();
        return Fail(errorText, err == ERROR_SERVICE_DOES_NOT_EXIST ? std::wstring(L"服务未安装")
                                                                   : ControlError(L"OpenService 失败", err, L"查询服务", kServiceName));
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) {
        DWORD err = GetLastError();
        return Fail(errorText, ApiError(L"QueryServiceStatus 失败", err));
    }
    if (state != nullptr) *state = status.dwCurrentState;
    return true;
}

// Polls 120 × 250 ms, about 30 s, updating *finalState each round. STOPPED ends the wait with
// false at once. A timeout returns false with no error text.
bool WaitForTunnelServiceRunning(uint32_t* finalState, std::wstring* errorText) {
    UniqueScHandle manager;
    UniqueScHandle service;
    if (!OpenForControl(SERVICE_QUERY_STATUS, L"查询服务", &manager, &service, errorText)) return false;
    SERVICE_STATUS status = {};
    for (int round = 0; round < 120; ++round) {
        if (!QueryServiceStatus(service.get(), &status)) {
            DWORD err = GetLastError();
            return Fail(errorText, ApiError(L"QueryServiceStatus 失败", err));
        }
        if (finalState != nullptr) *finalState = status.dwCurrentState;
        if (status.dwCurrentState == SERVICE_RUNNING) return true;
        if (status.dwCurrentState == SERVICE_STOPPED) return false;
        Sleep(250);
    }
    return false;
}

// Open failures return false without text. The first QueryServiceConfigW call only learns the
// needed size, and 8192 bytes is the fallback when it reports none.
bool QueryTunnelServicePath(std::wstring* path, std::wstring* errorText) {
    UniqueScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager) return false;
    UniqueScHandle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_CONFIG));
    if (!service) return false;
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0) needed = 8192;
    // QUERY_SERVICE_CONFIGW holds pointers: keep the buffer pointer-aligned.
    std::vector<uint64_t> buffer((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed)) {
        DWORD err = GetLastError();
        return Fail(errorText, ApiError(L"QueryServiceConfig 失败", err));
    }
    // A null binary path gives an empty string.
    if (path != nullptr) *path = config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : L"";
    return true;
}

// *alreadyRunning is cleared first, so it is true only when StartServiceW reported
// ERROR_SERVICE_ALREADY_RUNNING, which also counts as success.
bool StartTunnelService(std::wstring* errorText, bool* alreadyRunning) {
    if (alreadyRunning != nullptr) *alreadyRunning = false;
    UniqueScHandle manager, service;
    if (!OpenForControl(SERVICE_START | SERVICE_QUERY_STATUS, kStartAction, &manager, &service, errorText)) return false;
    if (!StartServiceW(service.get(), 0, nullptr)) {
        DWORD err = GetLastError();
        if (err == ERROR_SERVICE_ALREADY_RUNNING) {
            if (alreadyRunning != nullptr) *alreadyRunning = true;
            return true;
        }
        return Fail(errorText, ControlError(L"StartService 失败", err, kStartAction, kServiceName));
    }
    return true;
}

// `known` is what the wait reports if its first query fails: STOP_PENDING after a sent stop,
// STOPPED when the service was not running. 40 rounds wait about 20 s, and the result is true
// either way.
bool StopTunnelService(std::wstring* errorText, uint32_t* finalState) {
    UniqueScHandle manager, service;
    if (!OpenForControl(SERVICE_STOP | SERVICE_QUERY_STATUS, kStopAction, &manager, &service, errorText)) return false;
    SERVICE_STATUS status = {};
    DWORD known = SERVICE_STOP_PENDING;
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        DWORD err = GetLastError();
        if (err != ERROR_SERVICE_NOT_ACTIVE) {
            return Fail(errorText, ControlError(L"ControlService(STOP) 失败", err, kStopAction, kServiceName));
        }
        known = SERVICE_STOPPED;
    }
    DWORD state = WaitForStopped(service.get(), 40, known);
    if (finalState != nullptr) *finalState = state;
    return true;
}

// Returns true with *existed false when there is no service. The stop is best effort: its result
// is ignored and the wait is about 10 s. A service already marked for delete counts as deleted.
bool DeleteTunnelService(std::wstring* errorText, bool* existed) {
    if (existed != nullptr) *existed = false;
    UniqueScHandle manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager) {
        DWORD err = GetLastError();
        return Fail(errorText, ApiError(L"OpenSCManager 失败", err) + L"（需要管理员）");
    }
    UniqueScHandle service(OpenServiceW(manager.get(), kServiceName, DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        DWORD err = GetLastError();
        if (err == ERROR_SERVICE_DOES_NOT_EXIST) return true;
        return Fail(errorText, ApiError(L"OpenService(DELETE) 失败", err));
    }
    if (existed != nullptr) *existed = true;
    SERVICE_STATUS status = {};
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    WaitForStopped(service.get(), 20);
    if (!DeleteService(service.get())) {
        DWORD err = GetLastError();
        if (err == ERROR_SERVICE_MARKED_FOR_DELETE) return true;
        return Fail(errorText, ApiError(L"DeleteService 失败", err));
    }
    return true;
}

}  // namespace mw
