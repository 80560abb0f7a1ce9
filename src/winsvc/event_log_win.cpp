// Registers the Event Log source and reports the supervisor's events through it from the service.
#include "winsvc/event_log.h"

#include <atomic>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "base/win.h"
#include "supervisor/events.h"

namespace mw {

// Install and Remove both work on this one key under HKEY_LOCAL_MACHINE. Its last part is the same
// name that OpenServiceEventLog passes to RegisterEventSourceW.
const wchar_t kEventLogSourceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\mosswarden";

namespace {

// Opened before the sink is set and closed after it is cleared; ReportEventW itself is thread-safe.
std::atomic<HANDLE> g_source{nullptr};

// Any severity other than Error and Warning is reported as information.
WORD EventType(EventSeverity severity) {
    switch (severity) {
        case EventSeverity::Error: return EVENTLOG_ERROR_TYPE;
        case EventSeverity::Warning: return EVENTLOG_WARNING_TYPE;
        default: return EVENTLOG_INFORMATION_TYPE;
    }
}

// This is the sink handed to SetEventSink. The event's numeric value becomes the event id, and the
// inserts fill the message's placeholders. The pointers in `strings` borrow from `inserts`, which
// outlives the call.
void ReportToEventLog(SupervisorEvent event, const std::vector<std::wstring>& inserts) {
    HANDLE source = g_source.load();
    if (source == nullptr) return;
    std::vector<LPCWSTR> strings;
    for (const std::wstring& insert : inserts) strings.push_back(insert.c_str());
    // A lost event is not worth disturbing the supervisor for: the log file has the same line.
    ReportEventW(source, EventType(SeverityOf(event)), 0, static_cast<DWORD>(event), nullptr,
                 static_cast<WORD>(strings.size()), 0, strings.empty() ? nullptr : strings.data(), nullptr);
}

}  // namespace

// Each registry step runs only when the one before it succeeded, and the first failing code goes
// into errorText. RegCreateKeyExW also opens an existing key, so installing again just rewrites
// both values.
bool InstallEventLogSource(const std::wstring& exePath, std::wstring* errorText) {
    UniqueRegKey key;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventLogSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (rc == ERROR_SUCCESS) {
        // The size counts the terminating null. For example, a path of 20 characters gives (20 +
        // 1) * 2 = 42 bytes.
        DWORD bytes = static_cast<DWORD>((exePath.size() + 1) * sizeof(wchar_t));
        rc = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(exePath.c_str()), bytes);
    }
    if (rc == ERROR_SUCCESS) {
        DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        rc = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof(types));
    }
    if (rc != ERROR_SUCCESS) return Fail(errorText, ApiError(L"注册事件日志源失败", static_cast<uint32_t>(rc)));
    return true;
}

bool RemoveEventLogSource(bool* existed, std::wstring* errorText) {
    if (existed != nullptr) *existed = false;
    LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventLogSourceKey);
    // A missing key counts as success and leaves *existed false, so removing twice is not an
    // error.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return Fail(errorText, ApiError(L"删除事件日志源失败", static_cast<uint32_t>(rc)));
    if (existed != nullptr) *existed = true;
    return true;
}

// When registration fails, neither the handle nor the sink is set, and events reach only the log
// file.
void OpenServiceEventLog() {
    HANDLE source = RegisterEventSourceW(nullptr, L"mosswarden");
    if (source == nullptr) return;
    g_source.store(source);
    SetEventSink(ReportToEventLog);
}

void CloseServiceEventLog() {
    // The sink is cleared first so that no new report starts. The exchange then takes the handle,
    // and UniqueEventSource closes it at the end of scope.
    SetEventSink(nullptr);
    UniqueEventSource source(g_source.exchange(nullptr));
}

}  // namespace mw
