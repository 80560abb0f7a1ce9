// Runs a transfer on a thread of its own, so that its caller goes on at the deadline whatever the transfer waits for.
#include "net/deadline_run.h"

#include "base/handles.h"
#include "base/stop_signal.h"
#include "base/win.h"
#include "net/http.h"

namespace mw {

namespace {

struct DeadlineWork {
    std::function<void()> work;
};

DWORD WINAPI DeadlineThread(LPVOID parameter) {
    std::unique_ptr<DeadlineWork> owned(static_cast<DeadlineWork*>(parameter));
    owned->work();
    return 0;
}

// Waits for the thread until `until` (a GetTickCount64 value; 0: no limit), or a grace after the
// stop was raised; true when it ended.
bool WaitUntil(HANDLE thread, uint64_t until, const StopSignal* stop) {
    uint64_t stopSeen = 0;
    for (;;) {
        const uint64_t now = GetTickCount64();
        if (stopSeen == 0 && StopRequested(stop)) stopSeen = now;
        uint64_t end = until;
        if (stopSeen != 0 && (end == 0 || stopSeen + kWatchdogGraceMs < end)) end = stopSeen + kWatchdogGraceMs;
        if (end != 0 && now >= end) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        uint64_t slice = end == 0 ? 200 : end - now;
        // The stop is looked at a few times a second.
        if (stop != nullptr && slice > 200) slice = 200;
        if (stop == nullptr && end == 0) slice = INFINITE;
        const DWORD wait = slice > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(slice);
        if (WaitForSingleObject(thread, wait) == WAIT_OBJECT_0) return true;
    }
}

}  // namespace

bool RunWithDeadline(std::function<void()> work, uint64_t deadline, const std::shared_ptr<RequestWatch>& watch,
                     const StopSignal* stop) {
    DeadlineWork* block = new DeadlineWork{std::move(work)};
    UniqueHandle thread(CreateThread(nullptr, 0, DeadlineThread, block, 0, nullptr));
    if (!thread) {
        DeadlineThread(block);
        return true;
    }
    if (WaitUntil(thread.get(), deadline != 0 ? deadline + kWatchdogGraceMs : 0, stop)) return true;
    if (watch) watch->CloseAll();
    return WaitUntil(thread.get(), GetTickCount64() + kWatchdogGraceMs, nullptr);
}

}  // namespace mw
