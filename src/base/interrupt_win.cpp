// Ctrl+C for a connector started without a window: the helper's side and the supervisor's side.
#include "base/interrupt.h"

#include "base/process.h"
#include "base/text.h"
#include "base/win.h"

namespace mw {

const wchar_t kInterruptWord[] = L"--ctrl-c";

namespace {

// The helper needs a process start and an attach; a helper that has not finished by then never will.
constexpr uint32_t kHelperTimeoutMs = 10000;

}  // namespace

bool DeliverCtrlC(uint32_t pid, std::wstring* error) {
    FreeConsole();
    if (!AttachConsole(pid)) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(FormatText(L"AttachConsole(%u) 失败", unsigned(pid)), err));
    }
    // The event reaches every process on the console, this one too.
    SetConsoleCtrlHandler(nullptr, TRUE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        DWORD err = GetLastError();
        return Fail(error, ApiError(L"GenerateConsoleCtrlEvent 失败", err));
    }
    return true;
}

bool RequestCtrlC(const std::wstring& program, uint32_t pid, const HostJob* hostJob, std::wstring* error) {
    const CapturedRun run = CaptureRun(program, FormatText(L"%s %u", kInterruptWord, unsigned(pid)), kHelperTimeoutMs, hostJob);
    if (!run.started) return Fail(error, run.startErrorText);
    if (run.timedOut) return Fail(error, FormatText(L"%s 没有在 %u 秒内结束", kInterruptWord, unsigned(kHelperTimeoutMs / 1000)));
    if (run.exitCode != 0) {
        return Fail(error, run.output.empty() ? FormatText(L"%s 退出码 %u", kInterruptWord, unsigned(run.exitCode)) : run.output);
    }
    return true;
}

}  // namespace mw
