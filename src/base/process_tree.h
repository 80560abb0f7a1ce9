// The processes of the system as plain records, and which of them a process started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mw {

// One process as a snapshot of the system shows it.
struct ProcessRecord {
    uint32_t pid = 0;
    uint32_t parentPid = 0;
    uint64_t created = 0;  // its start, in 100 ns units since 1601 (FILETIME); 0 when it cannot be read
    std::wstring image;    // the full path of its program; empty when it cannot be read
};

// True when `parent` started `child`: the child names the parent's id and did not start before it (an
// id whose process has ended is given to later ones; the start clock ticks coarsely, so an equal start
// counts). False when either start is unknown.
bool StartedBy(const ProcessRecord& child, const ProcessRecord& parent);

// The processes of `processes` that one of `tree` started, and what those started in turn, in the order
// found. `tree` holds the processes known to belong (the root first); they may have ended and be missing
// from the snapshot, as long as their ids cannot have been given again. A process with an unknown start
// is never taken, nor one already in `tree`.
std::vector<ProcessRecord> FindDescendants(const std::vector<ProcessRecord>& processes,
                                           const std::vector<ProcessRecord>& tree);

// Every process of a snapshot, with its start and program path where this process may read them.
bool ListProcesses(std::vector<ProcessRecord>* processes, std::wstring* error = nullptr);

}  // namespace mw
