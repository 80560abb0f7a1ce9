// The stop request a hosting raises and everything below it (supervisor loop, downloads) looks at.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/handles.h"
#include "base/stop_reason.h"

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
    // The reason and the longest the connector may then be waited for (the time Windows still gives
    // this process) are kept for this process; a raise from another process through the name is a
    // Request without a limit. The first raise keeps its reason; a later one can only shorten the limit.
    void Raise(StopReason reason = StopReason::Request, uint32_t graceLimitMs = kNoGraceLimit) const;
    StopReason Reason() const { return static_cast<StopReason>(reason_.load()); }
    uint32_t GraceLimitMs() const { return graceLimitMs_.load(); }
    // Lowers a raised signal, for a caller that runs one supervisor after another on it; forgets the
    // reason and the limit.
    void Lower() const;
    bool Requested() const;
    // Waits up to the time; true when the stop is raised. Without an event a plain sleep, then false.
    bool Wait(uint32_t milliseconds) const;
    // The event's HANDLE, for a wait on it beside other objects; null without one.
    void* NativeHandle() const { return event_.get(); }

private:
    UniqueHandle event_;
    // Set by control handlers on threads of their own while the supervisor reads them.
    mutable std::atomic<uint32_t> reason_{static_cast<uint32_t>(StopReason::Request)};
    mutable std::atomic<uint32_t> graceLimitMs_{kNoGraceLimit};
    mutable std::atomic<bool> raised_{false};
};

// True when a signal is given and raised: downloads take an optional one.
bool StopRequested(const StopSignal* stop);

}  // namespace mw
