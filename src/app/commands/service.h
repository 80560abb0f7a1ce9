// The "start", "stop" and "restart" commands: what they print and return from what the service reached.
#pragma once

#include <cstdint>
#include <string>

namespace mw {

struct CommandReport {
    int exitCode = 0;
    std::wstring out;  // for WriteOut, when not empty
    std::wstring err;  // for WriteErr, when not empty
};

// A stop that did not reach STOPPED, a failed start, or a start refused as "already running" is no
// restart, in that order of precedence.
CommandReport RestartCommandReport(uint32_t stoppedState, bool started, bool alreadyRunning,
                                   const std::wstring& startError);

}  // namespace mw
