// The leftover check's Win32 side: the process snapshot and ending what a killed supervisor left.
#pragma once

#include <string>
#include <vector>

#include "base/logger.h"
#include "base/process.h"
#include "config/settings.h"
#include "supervisor/leftovers.h"

namespace mw {

// At a supervisor's start: ends, each with a WARN, the processes of the configured connector (and of
// a downloaded file's "--version" run) whose parent is gone. Says first when the hosting could not
// enter its job, so that this supervisor's own children may outlive it.
void EndLeftoverConnectors(Logger& log, const Config& config, const HostJob& hostJob);

}  // namespace mw
