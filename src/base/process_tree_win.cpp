// The process snapshot: every process with its parent, its start time and its program path.
#include "base/process_tree.h"
#include "base/process_tree_win.h"

#include "base/handles.h"
#include "base/text.h"
#include "base/win.h"

#include <tlhelp32.h>

namespace mw {

std::wstring ProcessImagePath(HANDLE process) {
    std::wstring path(MAX_PATH, L'\0');
    // The first try uses MAX_PATH. Only ERROR_INSUFFICIENT_BUFFER earns one retry at 32768
    // characters; any other error gives an empty path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(path.size());
        // size goes in as the capacity and comes back as the length without the terminator, which
        // the resize keeps.
        if (QueryFullProcessImageNameW(process, 0, &path[0], &size)) {
            path.resize(size);
            return path;
        }
        DWORD err = GetLastError();
        if (err != ERROR_INSUFFICIENT_BUFFER) break;
        path.assign(32768, L'\0');
    }
    return std::wstring();
}

uint64_t ProcessStartTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    // 0 marks an unknown start, and StartedBy then never links this process.
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool ListProcesses(std::vector<ProcessRecord>* processes, std::wstring* error) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(L"CreateToolhelp32Snapshot 失败", err));
    }
    // The caller's list is cleared only once the snapshot exists, so a failure leaves it as it
    // was.
    processes->clear();
    PROCESSENTRY32W entry = {};
    // Process32FirstW needs dwSize set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        ProcessRecord record;
        record.pid = entry.th32ProcessID;
        record.parentPid = entry.th32ParentProcessID;
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        // A process this one may not open, or one that ended since the snapshot, is still listed,
        // with created 0 and an empty image.
        if (process) {
            record.created = ProcessStartTime(process.get());
            record.image = ProcessImagePath(process.get());
        }
        processes->push_back(record);
    }
    return true;
}

}  // namespace mw
