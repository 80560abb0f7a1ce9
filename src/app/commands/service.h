// The "start", "stop" and "restart" commands: what they print and return from what the service reached.
#pragma once

#include <cstdint>
#include <string>

#include "winsvc/service_supervision.h"

namespace mw {

struct CommandReport {
    int exitCode = 0;
    std::wstring out;  // for WriteOut, when not empty
    std::wstring err;  // for WriteErr, when not empty
};

// What "start", "stop" and "restart" act on for one INI.
enum class ServiceCommandTarget {
    Service,   // the service supervises this INI (or whose INI it is cannot be read), or there is none
    Daemon,    // this INI's "run" or "daemon", while the service is not this INI's
    OtherIni,  // the service supervises another INI and nothing of this INI runs: change nothing
};
// `daemonRuns`: a console supervisor holds this INI ("start" passes false: it starts only the service).
ServiceCommandTarget ChooseServiceCommandTarget(const ServiceSupervision& service, const std::wstring& iniFullPath,
                                                bool daemonRuns);

// A stop that did not reach STOPPED, a failed start, or a start refused as "already running" is no
// restart, in that order of precedence.
CommandReport RestartCommandReport(uint32_t stoppedState, bool started, bool alreadyRunning,
                                   const std::wstring& startError);

}  // namespace mw
