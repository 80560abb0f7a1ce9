// The long-running loop that keeps one cloudflared alive until its hosting asks it to stop.
#pragma once

#include "config/settings.h"

namespace mw {

class HostJob;
class StopSignal;

// Runs until `stop` is raised, starting from `config`; a saved INI file replaces the settings for
// the rest of the run. Logs through the process-wide log, which the hosting has opened in
// `logDirectory`, and keeps its state file there for the status report; closes the log at the end.
// Every child is started in `hostJob`, the hosting's job (which it may have failed to enter).
void RunSupervisor(const StopSignal& stop, const Config& config, const std::wstring& logDirectory,
                   const HostJob& hostJob);

}  // namespace mw
