// Who started whom among the processes of a snapshot, decided over plain records.
#include "base/process_tree.h"

namespace mw {

bool StartedBy(const ProcessRecord& child, const ProcessRecord& parent) {
    return child.parentPid == parent.pid && child.created != 0 && parent.created != 0 &&
           child.created >= parent.created;
}

std::vector<ProcessRecord> FindDescendants(const std::vector<ProcessRecord>& processes,
                                           const std::vector<ProcessRecord>& tree) {
    std::vector<ProcessRecord> members = tree;
    std::vector<ProcessRecord> found;
    // A snapshot lists processes in no particular order: repeat until a pass adds none.
    for (bool added = true; added;) {
        added = false;
        for (const ProcessRecord& process : processes) {
            bool known = false;
            bool started = false;
            for (const ProcessRecord& member : members) {
                known = known || process.pid == member.pid;
                started = started || StartedBy(process, member);
            }
            if (known || !started) continue;
            members.push_back(process);
            found.push_back(process);
            added = true;
        }
    }
    return found;
}

}  // namespace mw
