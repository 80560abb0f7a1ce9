// The supervisor's lock as the hostings hold it, and what installers do with another one (Windows files only).
#pragma once

#include <cstdint>
#include <string>

#include "base/handles.h"
#include "winsvc/single_instance.h"

namespace mw {

// Held for as long as the supervisor runs; the process exit releases it as well.
struct SupervisorLock {
    UniqueNamespace space;  // the private namespace the names live in, when the system has them
    UniqueHandle mutex;
    UniqueHandle pidMemory;
    std::wstring name;  // the lock's name, also when the holder was a squatter and the mutex is not ours
    ~SupervisorLock() { Release(); }
    void Release();
    // The console hosting's stop event beside the lock, which an installer or uninstaller may set.
    std::wstring StopEventName() const { return SupervisorStopName(name); }
};

enum class LockResult {
    Acquired,
    Held,      // a holder that proved itself: *holderPid is its PID
    Squatted,  // a holder that cannot prove itself: *text is the WARN; the caller runs all the same
    Failed,    // *text is the error; the caller runs all the same
};

// Takes the scope's lock for the INI: in the scope's private namespace, or where the system has none
// (Wine 8), under the plain Global\ or Local\ name, with the holder's PID published in an object only
// the scope's owners can make. A squatter's name is left to it; this process then still publishes
// its own PID, so that a later start finds a holder that proves itself.
LockResult AcquireSupervisorLock(const std::wstring& iniPath, LockScope scope, SupervisorLock* lock,
                                 uint32_t* holderPid, std::wstring* text = nullptr);

// Whether a console supervisor of this user holds the INI's lock and proves itself; *holderPid its PID.
bool FindConsoleSupervisor(const std::wstring& iniPath, uint32_t* holderPid);

// Stops the console supervisor ("run" or "daemon") of the INI that runs for this user: its stop event
// first, then, when it has not ended within 15 s, TerminateProcess. False when none runs; *pid is the
// one stopped and *forced whether it had to be terminated.
bool StopConsoleSupervisor(const std::wstring& iniPath, uint32_t* pid, bool* forced);

}  // namespace mw
