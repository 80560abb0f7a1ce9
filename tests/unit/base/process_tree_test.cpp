// Which processes of a snapshot a tree of processes started.
#include "base/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mw {
namespace {

// Only the id, the parent id and the start time are set; the other fields keep their defaults.
ProcessRecord Process(uint32_t pid, uint32_t parentPid, uint64_t created) {
    ProcessRecord record;
    record.pid = pid;
    record.parentPid = parentPid;
    record.created = created;
    return record;
}

// A process is taken when its parent is a tree member or an already found descendant, and its
// start is nonzero and not earlier than that parent's. Equal starts count, as pid 210 shows.
// Members missing from the snapshot still lead to their children. Members already in the tree are
// never returned, and a root with start 0 takes nothing.
TEST(FindDescendants, FollowsParentIdsThroughProcessesNotStartedBeforeTheirParent) {
    const ProcessRecord root = Process(100, 4, 1000);
    struct Case {
        const char* what;
        std::vector<ProcessRecord> tree;
        std::vector<ProcessRecord> processes;
        std::vector<uint32_t> found;
    };
    const std::vector<Case> cases = {
        {"children and grandchildren, listed in any order",
         {root},
         {Process(300, 200, 1200), root, Process(200, 100, 1100), Process(210, 100, 1000)},
         {200, 210, 300}},
        {"a process started before the root holds an older owner's id",
         {root},
         {root, Process(200, 100, 999), Process(300, 200, 1500)},
         {}},
        {"an unknown start is never taken", {root}, {root, Process(200, 100, 0), Process(300, 200, 1500)}, {}},
        {"an unknown root start takes nothing", {Process(100, 4, 0)}, {Process(200, 100, 1100)}, {}},
        {"an ended member leads to what it started", {root, Process(200, 100, 1100)}, {Process(300, 200, 1200)}, {300}},
        {"members already known are not found again",
         {root, Process(200, 100, 1100)},
         {root, Process(200, 100, 1100)},
         {}},
        {"the root's parent and siblings stay",
         {root},
         {Process(4, 0, 10), root, Process(101, 4, 1001), Process(102, 101, 1002)},
         {}},
        {"a process naming itself as parent", {root}, {root, Process(0, 0, 5)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> found;
        for (const ProcessRecord& process : FindDescendants(c.processes, c.tree)) found.push_back(process.pid);
        // The order of the result is not fixed, so the ids are sorted before comparing.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found) << c.what;
    }
}

}  // namespace
}  // namespace mw
