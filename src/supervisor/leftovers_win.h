// The leftover check's Win32 side: the process snapshot and ending what a killed supervisor left.
#pragma once

#include <string>
#include <vector>

#include "base/logger.h"
#include "config/settings.h"
#include "supervisor/leftovers.h"

namespace mw {

// Every process of a snapshot, with its start and program path where this process may read them.
bool ListProcesses(std::vector<ProcessRecord>* processes, std::wstring* error = nullptr);

// At a supervisor's start: ends, each with a WARN, the processes of the configured connector (and of
// a downloaded file's "--version" run) whose parent is gone. Says first when this supervisor has no
// job of its own, so that its own children may outlive it.
void EndLeftoverConnectors(Logger& log, const Config& config);

}  // namespace mw
