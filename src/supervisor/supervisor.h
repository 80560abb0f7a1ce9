// The long-running loop that keeps one cloudflared alive until its hosting asks it to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/settings.h"

namespace mw {

class HostJob;
class StopSignal;

// What a hosting adds to the loop beyond the stop signal and its job.
struct SupervisorHooks {
    // The program that delivers Ctrl+C to a connector, run with the hidden word and the connector's
    // PID; empty: this executable, whose command table knows the word.
    std::wstring interruptProgram;
    // Called about every 500 ms while a stop waits for connectors to exit, with the longest the wait
    // may still take, so that the service can tell the service manager it is making progress.
    std::function<void(uint32_t remainingMs)> stopping;
};

// Runs until `stop` is raised, starting from `config`; a saved INI file replaces the settings for
// the rest of the run. Logs through the process-wide log, which the hosting has opened in
// `logDirectory`, and keeps its state file there for "status" and "health"; closes the log at the end.
// Every child is started in `hostJob`, the hosting's job (which it may have failed to enter).
// A connector is asked to exit (Ctrl+C) and given stop_timeout seconds before it is killed.
void RunSupervisor(const StopSignal& stop, const Config& config, const std::wstring& logDirectory,
                   const HostJob& hostJob, const SupervisorHooks& hooks = SupervisorHooks());

}  // namespace mw
