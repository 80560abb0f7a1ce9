// The process snapshot on a child of this test.
#include "base/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {
namespace {

// The stand-in is built beside the tests: build/<dir>/tests/support/fakecfd.exe.
std::wstring FakeConnector() { return JoinPath(DirectoryOf(ExeDir()), L"support\\" MW_FAKECFD_NAME); }

// This is a linear search. The returned pointer stays valid only while the vector is not changed.
const ProcessRecord* Find(const std::vector<ProcessRecord>& processes, uint32_t pid) {
    for (const ProcessRecord& process : processes) {
        if (process.pid == pid) return &process;
    }
    return nullptr;
}

TEST(ListProcesses, ShowsAChildWithItsParentProgramAndAStartNotBeforeItsParents) {
    ChildProcess child;
    // The child is started with an empty handler, so its output is dropped.
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", L"", {}, LineHandler()}).started);
    std::vector<ProcessRecord> processes;
    std::wstring error;
    ASSERT_TRUE(ListProcesses(&processes, &error)) << WideToUtf8(error);
    const ProcessRecord* self = Find(processes, GetCurrentProcessId());
    const ProcessRecord* started = Find(processes, child.ProcessId());
    ASSERT_TRUE(self != nullptr && started != nullptr);
    EXPECT_EQ(started->parentPid, GetCurrentProcessId());
    // The image holds the full path, and it is compared after ASCII lowercasing.
    EXPECT_EQ(ToLowerAscii(started->image), ToLowerAscii(FakeConnector()));
    EXPECT_NE(self->created, 0u);
    // The child cannot start before its parent. That is the order FindDescendants relies on to
    // accept it below.
    EXPECT_LE(self->created, started->created);
    std::vector<uint32_t> descendants;
    // The search starts from this process alone and must reach the child through its parent id.
    for (const ProcessRecord& found : FindDescendants(processes, {*self})) descendants.push_back(found.pid);
    EXPECT_NE(std::find(descendants.begin(), descendants.end(), child.ProcessId()), descendants.end());
    child.Close();
}

}  // namespace
}  // namespace mw
