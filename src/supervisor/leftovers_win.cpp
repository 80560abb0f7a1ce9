// Finds and ends connector processes whose supervisor is gone: snapshot, start times, program paths.
#include "supervisor/leftovers_win.h"

#include "base/handles.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"
#include "provision/plan.h"

#include <tlhelp32.h>

namespace mw {

namespace {

uint64_t StartTime(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring ImagePath(HANDLE process) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(path.size());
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

enum class Ending { Ended, Gone, Failed };

Ending EndLeftover(const ProcessRecord& leftover, DWORD* err) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                     leftover.pid));
    if (!process) {
        *err = GetLastError();
        return *err == ERROR_INVALID_PARAMETER ? Ending::Gone : Ending::Failed;
    }
    // Since the snapshot the process may have ended and its id been given to another.
    if (StartTime(process.get()) != leftover.created || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
        return Ending::Gone;
    }
    if (!TerminateProcess(process.get(), 1)) {
        *err = GetLastError();
        return Ending::Failed;
    }
    // Its files (the connector itself among them) are free once it has gone.
    WaitForSingleObject(process.get(), 5000);
    return Ending::Ended;
}

}  // namespace

bool ListProcesses(std::vector<ProcessRecord>* processes, std::wstring* error) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(L"CreateToolhelp32Snapshot 失败", err));
    }
    processes->clear();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        ProcessRecord record;
        record.pid = entry.th32ProcessID;
        record.parentPid = entry.th32ParentProcessID;
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (process) {
            record.created = StartTime(process.get());
            record.image = ImagePath(process.get());
        }
        processes->push_back(record);
    }
    return true;
}

void EndLeftoverConnectors(Logger& log, const Config& config) {
    const std::wstring noJob = HostJobProblem();
    if (!noJob.empty()) log.Write(L"INFO", NoHostJobText(noJob));
    const ConnectorPlan plan = PlanConnector(config.cloudflared, config.ini_dir, GetOsVersionInfo());
    std::vector<ProcessRecord> processes;
    std::wstring error;
    if (!ListProcesses(&processes, &error)) {
        log.Write(L"WARN", LeftoverSearchFailedText(error));
        return;
    }
    // A relative INI path ("--ini second.ini") leaves the plan's paths relative to the current folder,
    // where CreateProcess resolved them too; snapshots name programs by full path.
    const std::vector<std::wstring> images = {FullPath(plan.connectorPath), FullPath(plan.partPath)};
    for (const ProcessRecord& leftover : FindLeftovers(processes, images, GetCurrentProcessId())) {
        DWORD err = ERROR_SUCCESS;
        switch (EndLeftover(leftover, &err)) {
            case Ending::Ended:
                log.Write(L"WARN", LeftoverEndedText(leftover.pid));
                break;
            case Ending::Failed:
                log.Write(L"WARN", LeftoverNotEndedText(leftover.pid, Win32ErrorText(err)));
                break;
            case Ending::Gone:
                break;
        }
    }
}

}  // namespace mw
