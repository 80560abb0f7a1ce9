// The child process runner's switch for tests (Windows files only).
#pragma once

namespace mw {

// Off: a process that already is in a job cannot be put into another one, as on Windows 7, whose
// AssignProcessToJobObject then fails with ERROR_ACCESS_DENIED. Lets tests take the Windows 7 paths
// under Wine, which nests jobs. On by default; set before the first job is made.
void SetNestedJobsForTests(bool available);

}  // namespace mw
