// Runs a transfer on a thread of its own, so that its caller goes on at the deadline whatever the transfer waits for.
#include "net/deadline_run.h"

#include "base/handles.h"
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

// Waits for the thread until `until` (a GetTickCount64 value); true when it ended.
bool WaitUntil(HANDLE thread, uint64_t until) {
    for (;;) {
        const uint64_t now = GetTickCount64();
        const uint64_t left = until > now ? until - now : 0;
        const DWORD wait = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(left);
        if (WaitForSingleObject(thread, wait) == WAIT_OBJECT_0) return true;
        if (GetTickCount64() >= until) return false;
    }
}

}  // namespace

bool RunWithDeadline(std::function<void()> work, uint64_t deadline, const std::shared_ptr<RequestWatch>& watch) {
    DeadlineWork* block = new DeadlineWork{std::move(work)};
    UniqueHandle thread(CreateThread(nullptr, 0, DeadlineThread, block, 0, nullptr));
    if (!thread) {
        DeadlineThread(block);
        return true;
    }
    if (deadline == 0) {
        WaitForSingleObject(thread.get(), INFINITE);
        return true;
    }
    if (WaitUntil(thread.get(), deadline + kWatchdogGraceMs)) return true;
    if (watch) watch->CloseAll();
    return WaitUntil(thread.get(), GetTickCount64() + kWatchdogGraceMs);
}

}  // namespace mw
