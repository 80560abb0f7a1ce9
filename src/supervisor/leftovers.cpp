// Which connector processes a killed supervisor left behind, decided over plain process records.
#include "supervisor/leftovers.h"

#include "base/text.h"

namespace mw {

namespace {

// A process with no known image never matches, and an empty wanted path is skipped so it cannot
// match anything. Both sides are lower-cased, so paths that differ only in ASCII case still match.
bool RunsOneOf(const ProcessRecord& process, const std::vector<std::wstring>& images) {
    if (process.image.empty()) return false;
    const std::wstring image = ToLowerAscii(process.image);
    for (const std::wstring& wanted : images) {
        if (!wanted.empty() && image == ToLowerAscii(wanted)) return true;
    }
    return false;
}

const ProcessRecord* Find(const std::vector<ProcessRecord>& processes, uint32_t pid) {
    for (const ProcessRecord& process : processes) {
        if (process.pid == pid) return &process;
    }
    return nullptr;
}

}  // namespace

std::vector<ProcessRecord> FindLeftovers(const std::vector<ProcessRecord>& processes,
                                         const std::vector<std::wstring>& images, uint32_t selfPid) {
    std::vector<const ProcessRecord*> candidates;
    for (const ProcessRecord& process : processes) {
        // A zero start time means the start is unknown, and such a process is never ended.
        if (process.pid != selfPid && process.created != 0 && RunsOneOf(process, images)) {
            candidates.push_back(&process);
        }
    }
    std::vector<ProcessRecord> leftovers;
    // Ending a process makes orphans of what it started: repeat until no more parents are gone.
    for (bool found = true; found;) {
        found = false;
        for (const ProcessRecord*& candidate : candidates) {
            if (candidate == nullptr) continue;
            const ProcessRecord* parent = Find(processes, candidate->parentPid);
            // A parent that started after its child cannot be the child's real parent, so its id
            // was reused. A parent whose start is unknown counts as living.
            bool gone = parent == nullptr || (parent->created != 0 && parent->created > candidate->created) ||
                        Find(leftovers, candidate->parentPid) != nullptr;
            if (!gone) continue;
            // Nulling the slot keeps a candidate from being taken twice; later passes see it
            // through the leftovers list instead. Example: connector B's parent is gone, and B's
            // child C comes before B in the list. The first pass skips C and takes B, the second
            // takes C because its parent is in leftovers, and the third finds nothing and stops.
            leftovers.push_back(*candidate);
            candidate = nullptr;
            found = true;
        }
    }
    return leftovers;
}

std::wstring LeftoverEndedText(uint32_t pid) {
    return FormatText(L"结束遗留的 cloudflared 进程 PID %u（启动它的进程已不在）", static_cast<unsigned>(pid));
}

std::wstring LeftoverNotEndedText(uint32_t pid, const std::wstring& reason) {
    return FormatText(L"无法结束遗留的 cloudflared 进程 PID %u: ", static_cast<unsigned>(pid)) + reason;
}

std::wstring LeftoverSearchFailedText(const std::wstring& reason) {
    return L"查找遗留的 cloudflared 进程失败: " + reason;
}

std::wstring NoHostJobText(const std::wstring& reason) {
    return L"mosswarden 没有自己的作业对象（" + reason + L"），它被强行结束时 cloudflared 可能残留，下次启动时结束";
}

}  // namespace mw
