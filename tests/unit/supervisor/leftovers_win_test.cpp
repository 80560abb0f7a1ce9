// The leftover check on a real snapshot: a connector whose supervisor lives is no leftover.
#include "supervisor/leftovers.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {
namespace {

// The stand-in is built beside the tests: build/<dir>/tests/support/fakecfd.exe.
std::wstring FakeConnector() { return JoinPath(DirectoryOf(ExeDir()), L"support\\" MW_FAKECFD_NAME); }

TEST(FindLeftovers, KeepsTheRunningChildOfThisProcess) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({FakeConnector(), L"tunnel run", L"", {}, LineHandler()}).started);
    std::vector<ProcessRecord> processes;
    std::wstring error;
    ASSERT_TRUE(ListProcesses(&processes, &error)) << WideToUtf8(error);
    EXPECT_TRUE(FindLeftovers(processes, {FakeConnector()}, GetCurrentProcessId()).empty());
    child.Close();
}

}  // namespace
}  // namespace mw
