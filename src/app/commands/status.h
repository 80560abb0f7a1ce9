// The lines of the "status" report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "supervisor/readiness.h"
#include "supervisor/run_state.h"
#include "winsvc/status.h"

namespace mw {

// The report in printing order, as far as its gathering got.
std::vector<std::wstring> StatusLines(const StatusReport& report);
// 0, or 2 when the INI is missing or cannot be read.
int StatusExitCode(const StatusReport& report);

// The tunnel lines of the report from the supervisor's state file (null: none, or its supervisor
// is gone), the live /ready answer (null: readiness off) and the current time (FILETIME units).
std::vector<std::wstring> TunnelStatusLines(const RunState* state, const ReadyAnswer* live, uint64_t now);

}  // namespace mw
