// The wording and the exit code of "health".
#include "app/commands/health.h"

#include "base/exit_code.h"
#include "base/text.h"

namespace mw {

std::wstring HealthLine(const HealthAnswer& answer) {
    if (!answer.settingsError.empty()) return L"健康: 未运行（" + answer.settingsError + L"）";
    const ReadyAnswer& ready = answer.ready;
    if (!ready.answered) {
        std::wstring why = answer.metrics.empty() ? std::wstring(L"ini 里 metrics= 为空，没有就绪检查")
                                                  : answer.metrics + L" 没有应答";
        if (!ready.error.empty()) why += L": " + ready.error;
        return L"健康: 未运行（" + why + L"）";
    }
    return FormatText(IsReady(ready) ? L"健康: 就绪（%d 条连接）" : L"健康: 未就绪（%d 条连接）", int(ready.connections));
}

int HealthExitCode(const HealthAnswer& answer) {
    if (!answer.settingsError.empty() || !answer.ready.answered) return kHealthNoAnswer;
    return IsReady(answer.ready) ? kHealthReady : kHealthNotReady;
}

}  // namespace mw
