// The stop request a hosting raises and everything below it (supervisor loop, downloads) looks at.
#pragma once

#include <cstdint>
#include <string>

#include "base/handles.h"

namespace mw {

// A manual-reset event that goes from "run" to "stop". A hosting keeps its signal until the process
// ends and never closes it earlier: a control handler may raise it at any moment, also after the
// supervisor has returned.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Makes the event, unnamed or named (another process may then raise it, as an installer stops a
    // console supervisor); a named event left raised by an earlier stopper starts lowered.
    bool Create(const std::wstring& name = std::wstring(), std::wstring* error = nullptr);
    void Raise() const;
    // Lowers a raised signal, for a caller that runs one supervisor after another on it.
    void Lower() const;
    bool Requested() const;
    // Waits up to the time; true when the stop is raised. Without an event a plain sleep, then false.
    bool Wait(uint32_t milliseconds) const;

private:
    UniqueHandle event_;
};

// True when a signal is given and raised: downloads take an optional one.
bool StopRequested(const StopSignal* stop);

}  // namespace mw
