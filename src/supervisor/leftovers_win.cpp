// Finds and ends connector processes whose supervisor is gone: snapshot, start times, program paths.
#include "supervisor/leftovers_win.h"

#include "base/handles.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/process_tree_win.h"
#include "base/text.h"
#include "base/win.h"
#include "provision/plan.h"

namespace mw {

namespace {

enum class Ending { Ended, Gone, Failed };

Ending EndLeftover(const ProcessRecord& leftover, DWORD* err) {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                     leftover.pid));
    if (!process) {
        *err = GetLastError();
        return *err == ERROR_INVALID_PARAMETER ? Ending::Gone : Ending::Failed;
    }
    // Since the snapshot the process may have ended and its id been given to another.
    if (ProcessStartTime(process.get()) != leftover.created || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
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

void EndLeftoverConnectors(Logger& log, const Config& config, const HostJob& hostJob) {
    if (!hostJob.Problem().empty()) log.Write(L"INFO", NoHostJobText(hostJob.Problem()));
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
