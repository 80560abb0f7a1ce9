// Runs a transfer on a thread of its own, so that its caller goes on at the deadline whatever the transfer waits for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace mw {

class RequestWatch;
class StopSignal;

// How long past a deadline the watchdog lets a transfer be before it closes the transfer's
// requests, and again before the caller goes on without it.
constexpr uint32_t kWatchdogGraceMs = 2000;

// Runs `work` on a new thread and waits for it. Once `deadline` (a GetTickCount64 value) is a grace
// past, or a grace after `stop` (may be null) was raised, the watch closes the transfer's requests,
// which on Windows ends a blocked WinHTTP call; should the work still not end within a further
// grace (Wine 8 leaves a synchronous call blocked on a closed handle), the caller goes on and the
// thread ends by itself when its call returns, so `work` must own or share everything it touches.
// True when the work ended. Without a thread the work runs on the caller's.
bool RunWithDeadline(std::function<void()> work, uint64_t deadline, const std::shared_ptr<RequestWatch>& watch,
                     const StopSignal* stop = nullptr);

}  // namespace mw
