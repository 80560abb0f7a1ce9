// The wording and the exit code of "health".
#include "app/commands/health.h"

#include "base/exit_code.h"
#include "base/text.h"

namespace mw {

// The checks run in order of precedence: a settings error first, then a connector that did not
// answer, and only then the ready verdict with its connection count.
std::wstring HealthLine(const HealthAnswer& answer) {
    if (!answer.settingsError.empty()) return L"健康: 未运行（" + answer.settingsError + L"）";
    const TunnelCheck& check = answer.check;
    if (check.verdict != TunnelVerdict::Answered) return L"健康: 未运行（" + check.problem + L"）";
    const ReadyAnswer& ready = check.ready;
    return FormatText(IsReady(ready) ? L"健康: 就绪（%d 条连接）" : L"健康: 未就绪（%d 条连接）", int(ready.connections));
}

// Follows the same order as HealthLine, so the line and the code always agree. Both "未运行" cases
// give kHealthNoAnswer.
int HealthExitCode(const HealthAnswer& answer) {
    if (!answer.settingsError.empty() || answer.check.verdict != TunnelVerdict::Answered) return kHealthNoAnswer;
    return IsReady(answer.check.ready) ? kHealthReady : kHealthNotReady;
}

}  // namespace mw
