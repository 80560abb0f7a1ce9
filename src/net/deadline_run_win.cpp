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

// Waits for the thread until `until` (a GetTickCount64 value; 0: no limit), or until a grace after
// `stop` (may be null) was raised; true when it ended.
bool WaitUntil(HANDLE thread, uint64_t until, const StopSignal* stop) {
    for (;;) {
        const uint64_t now = GetTickCount64();
        if (StopRequested(stop)) {
            if (until == 0 || now + kWatchdogGraceMs < until) until = now + kWatchdogGraceMs;
            stop = nullptr;
        }
        if (until != 0 && now >= until) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        uint64_t wait = until == 0 ? INFINITE : until - now;
        // The stop is looked at a few times a second.
        if (stop != nullptr && wait > 200) wait = 200;
        if (WaitForSingleObject(thread, static_cast<DWORD>(wait > INFINITE ? INFINITE : wait)) == WAIT_OBJECT_0) {
            return true;
        }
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
