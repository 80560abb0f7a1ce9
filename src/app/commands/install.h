// The "install" and "uninstall" commands: the lines of each step, the exit code, and the commands' cores.
#pragma once

#include <string>
#include <vector>

#include "winsvc/install.h"

namespace mw {

enum class InstallStream {
    Progress,  // standard output, unless "--quiet"
    Notice,    // standard error, unless "--quiet"
    Error,     // standard error, always
};

struct InstallLine {
    InstallStream stream;
    std::wstring text;
};

// What a step prints, in order; nothing for the steps that pass silently.
std::vector<InstallLine> InstallStepLines(const InstallStep& step);
// 0 done, 2 the lock-down refused, 3 provisioning, 4 the Run value, 5 removing, creating or starting
// the service (it must reach RUNNING), 7 done without administrator rights (only the per-user autostart,
// no service); the failures of the other steps are reported and leave the code alone.
int InstallExitCode(const std::vector<InstallStep>& steps);

// The cores with the elevation and the program to register given as values: the settings are prepared
// (2 when they or the token file fail), the log opened (echoed unless quiet), then the flow runs.
int InstallCommandAs(const std::wstring& iniPath, bool elevated, const std::wstring& programPath,
                     const InstallOptions& options, const LockDownCalls& calls = SystemLockDownCalls());
int UninstallCommandAs(bool elevated, const std::wstring& iniPath);

}  // namespace mw
