// The stop signal over one manual-reset event.
#include "base/stop_signal.h"

#include "base/text.h"

namespace mw {

bool StopSignal::Create(const std::wstring& name, std::wstring* error) {
    event_.reset(CreateEventW(nullptr, TRUE, FALSE, name.empty() ? nullptr : name.c_str()));
    if (!event_) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(L"CreateEvent 失败", err));
    }
    if (!name.empty()) ResetEvent(event_.get());
    return true;
}

void StopSignal::Raise(StopReason reason, uint32_t graceLimitMs) const {
    if (!raised_.exchange(true)) reason_.store(static_cast<uint32_t>(reason));
    uint32_t limit = graceLimitMs_.load();
    while (graceLimitMs < limit && !graceLimitMs_.compare_exchange_weak(limit, graceLimitMs)) {
    }
    if (event_) SetEvent(event_.get());
}

void StopSignal::Lower() const {
    if (event_) ResetEvent(event_.get());
    raised_.store(false);
    reason_.store(static_cast<uint32_t>(StopReason::Request));
    graceLimitMs_.store(kNoGraceLimit);
}

bool StopSignal::Requested() const { return event_ && WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

bool StopSignal::Wait(uint32_t milliseconds) const {
    if (!event_) {
        Sleep(milliseconds);
        return false;
    }
    return WaitForSingleObject(event_.get(), milliseconds) == WAIT_OBJECT_0;
}

bool StopRequested(const StopSignal* stop) { return stop != nullptr && stop->Requested(); }

}  // namespace mw
