// The long-running loop that keeps one cloudflared alive until its hosting asks it to stop.
#pragma once

#include "config/settings.h"

namespace mw {

class HostJob;
class StopSignal;

// Runs until `stop` is raised, starting from `config`; a saved INI file replaces the settings for
// the rest of the run. Logs to the service log or the echoed daily log; returns 0. Every child is
// started in `hostJob`, the hosting's job (which it may have failed to enter).
int RunSupervisor(const StopSignal& stop, const Config& config, bool serviceMode, const HostJob& hostJob);

}  // namespace mw
